#pragma once
// A generated rule base for the rules manager's benchmarks: N rules over 10 message types in 2 groups,
// each text 1 to 4 INT and STRING comparisons over 20 fields, every fourth rule with an "|" group,
// every tenth with a sibling condition; one subscription per message type, with two actions, linked
// to every tenth rule. The same seed gives the same rule base.
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace rulesgen {

inline constexpr int kGroups = 2;
inline constexpr int kMessageTypes = 10;
inline constexpr int kFields = 20;
inline constexpr uint32_t kSeed = 20261215;

struct Rule {
    std::string app;
    std::string msg;
    std::string name;
    std::string text;
    // The message type's subscription is linked to this rule.
    bool linked;
};

// Message type k belongs to group k % 2.
inline std::string groupName(int group) {
    return "G" + std::to_string(group);
}
inline std::string messageTypeName(int type) {
    return "T" + std::to_string(type);
}
inline std::string groupOfType(int type) {
    return groupName(type % kGroups);
}
inline std::string subscriptionName(int type) {
    return "S" + std::to_string(type);
}
inline const char* actionName(int n) {
    return n == 0 ? "route" : "reformat";
}

class Generator {
  public:
    explicit Generator(uint32_t seed = kSeed) : m_random(seed) {}

    std::vector<Rule> Make(int count) {
        std::vector<Rule> rules;
        rules.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const int type = i % kMessageTypes;
            char name[16];
            std::snprintf(name, sizeof name, "R%06d", i);
            rules.push_back({groupOfType(type), messageTypeName(type), name, Text(i), i % 10 == 0});
        }
        return rules;
    }

  private:
    std::string Field() {
        char name[8];
        std::snprintf(name, sizeof name, "F%02d", Below(kFields));
        return name;
    }
    std::string Comparison() {
        static const char* const kInt[] = {"INT=", "INT>", "INT<", "INT>=", "INT<=", "INT<>"};
        static const char* const kString[] = {"STRING=", "STRING<>", "STRING>", "STRING<"};
        if (Below(2) == 0) return Field() + " " + kInt[Below(6)] + " " + std::to_string(Below(100000) - 50000);
        return Field() + " " + kString[Below(4)] + " 'V" + std::to_string(Below(1000)) + "'";
    }
    std::string Text(int i) {
        const int arguments = 1 + Below(4);
        std::vector<std::string> parts;
        for (int a = 0; a < arguments; ++a) parts.push_back(Comparison());
        if (i % 10 == 0) parts[0] = "\"" + Field() + "[" + Field() + "[*] STRING= 'K']\" INT> " + std::to_string(Below(100));
        std::string text;
        for (size_t a = 0; a < parts.size(); ++a) {
            if (a > 0) text += " & ";
            // Every fourth rule ends in an "|" group.
            text += i % 4 == 0 && a + 1 == parts.size() ? "(" + parts[a] + " | " + Comparison() + ")" : parts[a];
        }
        return text;
    }
    int Below(int n) { return static_cast<int>(m_random() % static_cast<uint32_t>(n)); }

    std::mt19937 m_random;
};

}  // namespace rulesgen
