#pragma once
// FULL: a database holding at least one component of every kind that an export of everything writes,
// made through the formatter manager, the permission C API and the plug-in factory as OWNER (the
// session's user), for the whole-database round trips of the format export/import program. Header-only,
// like the builders it stands on.
#include <permcapi/permcapi.h>
#include <xrplugins/zrpluginfactory.h>
#include <xrplugins/zruniversalidentity.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "testing/fmtportbuilders.h"

namespace qorv::testing {

// A plug-in made through the plug-in factory, as an import makes one: library "zrtestplugin", its
// templates in order, its instances each with `value` for the first template (when not empty).
inline bool makePlugin(ZRSesDBBase& s, const std::string& name, const std::vector<std::string>& templates,
                       const std::vector<std::string>& instances, const std::string& value = "") {
    auto id = [&s](const std::string& s1 = "", const std::string& s2 = "", const std::string& s3 = "",
                   const std::string& s4 = "", int32_t l1 = 0, int32_t l2 = 0, int32_t l3 = 0, int32_t l4 = 0) {
        return ZRUniversalIdentity("DATABASE", "ZRSesDBBase", reinterpret_cast<intptr_t>(&s), s1, s2, s3, s4, l1, l2,
                                   l3, l4);
    };
    ZRExtensiblePluginFactory factory;
    ZRUniversalIdentity plugin = id(name, "zrtestplugin", "CreateTestPlugin", "plug-in " + name, 0, 1000, 100, 0);
    if (!factory.createPlugin(plugin)) return false;
    ZRFMgrDB fmgr(&s, 1);
    ZRFMgrPluginInfo info;
    std::memset(&info, 0, sizeof info);
    info.guard = ZR_RECORD_GUARD;
    std::snprintf(info.pluginName, sizeof info.pluginName, "%s", name.c_str());
    if (fmgr.GetPluginInfo(&info) != 1) return false;
    plugin.setL_Filler4(info.pluginTypeId);
    for (size_t j = 0; j < templates.size(); ++j)
        if (!factory.createParameter(plugin, plugin, id(templates[j], "", "", "", int32_t(j + 1)))) return false;
    for (const std::string& i : instances) {
        ZRUniversalIdentity instance = id(i, "", "", "", 0, 1000, 100);
        if (!factory.createInstance(plugin, instance, instance) || !factory.retrieveInstance(plugin, instance, 1))
            return false;
        if (!value.empty() && !templates.empty() &&
            !factory.updateInstanceParameter(plugin, instance, id(templates[0]),
                                             id("", value, "", "", 0, int32_t(value.size()), 1)))
            return false;
    }
    return true;
}

// A literal of the given bytes (data type 0).
inline bool makeByteLiteral(ZRSesDBBase& session, const char* name, const std::string& value) {
    return makeLiteral(session, name, value, 0);
}

// The permission C API's handle of a component: its name and the API's type number.
inline ZRMgrComponent permComponent(const char* name, int type) {
    ZRMgrComponent component;
    std::snprintf(component.component.name, sizeof component.component.name, "%s", name);
    component.component.type = type;
    return component;
}

// A component's participants with their rights, from the permission API: "user:UO" sorted and joined by
// spaces, those without a right left out unless `all`; nullopt when the API cannot tell.
inline std::optional<std::string> heldRights(ZRSesDBBase& session, const ZRMgrComponent& component, bool all = false) {
    char text[4096] = {};
    ZRMgrComponent asked = component;
    if (ZRMgrGetParticipantInfo(&session, &asked, text, sizeof text, 2) != 1) return std::nullopt;
    // name;id;update;owner per participant.
    std::vector<std::string> parts;
    const std::string list(text);
    for (size_t at = 0; at < list.size();) {
        std::vector<std::string> f;
        for (int i = 0; i < 4; ++i) {
            const size_t end = list.find(';', at);
            f.push_back(list.substr(at, end - at));
            at = end == std::string::npos ? list.size() : end + 1;
        }
        const std::string marks = std::string(f[2] == "true" ? "U" : "") + (f[3] == "true" ? "O" : "");
        if (all || !marks.empty()) parts.push_back(f[0] + ":" + marks);
    }
    std::sort(parts.begin(), parts.end());
    std::string joined;
    for (const std::string& p : parts) joined += (joined.empty() ? "" : " ") + p;
    return joined;
}

// The API's type numbers of the kinds FULL hands rights on.
enum FullPermType { kPermField = 20, kPermLiteral = 21, kPermFormat = 27, kPermSubstitute = 31, kPermPlugin = 43 };

// The components of FULL that OTHER has rights on (name, the API's type): update rights on the first
// three, ownership of the last.
inline std::vector<std::pair<std::string, int>> fullOtherUpdates() {
    return {{"NOTE", kPermField}, {"IN_CSV", kPermFormat}, {"SUB", kPermSubstitute}};
}
inline std::pair<std::string, int> fullOtherOwned() { return {"a,b!c", kPermLiteral}; }

// FULL, on top of NEST (FMT with flat and compound formats, "C" holding "B" whose child "E" repeats)
// and MAPS (maps in versions 1 and 2, a map with a parent map and links, format groups "G" and "G2"):
// field "F_ESC" whose description holds a backslash and the byte 0xE9; literals
// with a default name, "LOW" (the bytes 0x00 to 0x7F, which BIN of LIT complements), "a,b!c" and
// "LONG" (a text longer than a line, one escape on the cut); math "M255" with a segment of 255
// characters; plug-ins "P1" (template "suffix", instance "PLUG1" holding "!!") and "P0" (nothing);
// OTHER with update rights on fullOtherUpdates() and as the only owner of fullOtherOwned().
inline bool makeFull(ZRSesDBBase& session, const std::string& other, std::string* failedStep = nullptr) {
    auto fail = [failedStep](const char* step) {
        if (failedStep != nullptr) *failedStep = step;
        return false;
    };
    if (!makeNest(session)) return fail("NEST");
    if (!makeFields(session, {{"F_ESC", "back\\slash caf\xE9"}})) return fail("F_ESC");
    std::string low;
    for (int c = 0; c < 0x80; ++c) low += static_cast<char>(c);
    // The record's text begins "F!4.0!7!LONG,": the line's last bytes fall inside an escape.
    const std::string longText = std::string(64, 'x') + "\x01" + std::string(63, 'y');
    if (!makeTextLiteral(session, "", "default")) return fail("default-named literal");
    if (!makeByteLiteral(session, "LOW", low)) return fail("LOW");
    if (!makeTextLiteral(session, "a,b!c", "comma")) return fail("a,b!c");
    if (!makeByteLiteral(session, "LONG", longText)) return fail("LONG");
    std::string segment;
    while (segment.size() < 255) segment += segment.size() % 2 == 0 ? "A" : "+";
    if (!makeMath(session, "M255", 4, 1, {"A*2", segment, "B"})) return fail("M255");
    if (!makeMaps(session)) return fail("MAPS");
    if (!makePlugin(session, "P1", {"suffix"}, {"PLUG1"}, "!!") || !makePlugin(session, "P0", {}, {}))
        return fail("plug-ins");
    for (const auto& [name, type] : fullOtherUpdates()) {
        const ZRMgrComponent c = permComponent(name.c_str(), type);
        if (ZRMgrSetUpdatePermission(&session, &c, other.c_str(), 1) != 1) return fail("update right");
    }
    const ZRMgrComponent owned = permComponent(fullOtherOwned().first.c_str(), fullOtherOwned().second);
    if (ZRMgrSetOwnership(&session, &owned, other.c_str()) != 1) return fail("ownership");
    return true;
}

}  // namespace qorv::testing
