/*
 * Turns parsed input and output messages into trees, and moves single node values between text and
 * typed form. Two recursive walks, one for input and one for output, visit messages and fields and
 * write through an abstract writer, so the same traversal fills either a data object's tree or a
 * client's AFmtrTree. Each writer passes field values to its own setter, which picks the stored
 * form from the numeric data type. Two getters go the other way and read a node back as text. The
 * ParsedMessageInterface methods at the end start a walk from the message the view holds.
 */
#include "treeconv.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>

#include "infield.h"
#include "inmessage.h"
#include "outfield.h"
#include "outfieldctrl.h"
#include "outmessage.h"
#include "parsedmsg.h"
#include "utik21/usermessage.h"
#include "xdo16/zrdoobject.h"

using QORV::XDO::ZRDOData;
using QORV::XDO::ZRDODataNode;
using QORV::XDO::ZRDODataTree;
using QORV::XDO::ZRDOObject;

AFmtrTreeIter::~AFmtrTreeIter() = default;

namespace {

// At most this many characters of a text are read as a number.
constexpr int32_t kNumberTextLimit = 127;

// Letters of either case work because of the upper-casing: 'A' is 65, and 65 - 55 gives 10. The
// character is not checked, so callers have to pass hexadecimal digits.
int Nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return std::toupper(static_cast<unsigned char>(c)) - 55;
}

// "0x" followed by two upper-case hexadecimal digits per byte.
std::string HexText(const char* raw, int32_t rawLength) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex = "0x";
    hex.reserve(2 + 2 * static_cast<size_t>(rawLength));
    for (int32_t i = 0; i < rawLength; ++i) {
        // The cast to unsigned keeps both table indexes within 0 to 15 where plain char is signed.
        // Byte 31 gives 31 >> 4 = 1 and 31 & 15 = 15, hence "1F".
        const auto b = static_cast<unsigned char>(raw[i]);
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

// A bounded, NUL-terminated copy of at most limit characters of the text.
std::string Bounded(const char* text, int32_t length, int32_t limit) {
    // A negative length counts as empty; without this it would turn into a huge size_t.
    if (length < 0) length = 0;
    return std::string(text, static_cast<size_t>(length < limit ? length : limit));
}

// The bounded copy supplies the terminating NUL that strtoll needs, since the text comes with a
// length. Text that doesn't start with a number gives 0, and a value out of range is held at the
// int64_t limits.
int64_t SignedNumber(const char* text, int32_t length) {
    return std::strtoll(Bounded(text, length, kNumberTextLimit).c_str(), nullptr, 10);
}

uint64_t UnsignedNumber(const char* text, int32_t length) {
    return std::strtoull(Bounded(text, length, kNumberTextLimit).c_str(), nullptr, 10);
}

// "YYYYMMDDHHMMSS" read into a zeroed broken-down time.
struct tm DateTimeOf(const char* text, int32_t length) {
    struct tm time {};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::sscanf(Bounded(text, length, 64).c_str(), "%4d%2d%2d%2d%2d%2d", &year, &month, &day, &hour, &minute,
                &second);
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

// The data-object time kind of a date/time data type: 16 time, 15 date, 14 date and time.
int TimeKindOf(int32_t type) {
    if (type == 28) return 16;
    if (type == 29) return 15;
    return 14;
}

// Types whose characters are stored unchanged as a string. Type 3 is left out because its text is
// hexadecimal and needs decoding, and types 27 to 30 because they are parsed into a time.
bool IsTextValueType(int32_t type) {
    return type == 1 || type == 2 || type == 4 || (type >= 5 && type <= 8) || type == 17 || type == 18;
}

// Output values of these types are shown as text (type 1).
bool ShownAsText(int32_t type) {
    // Unlike IsTextValueType this includes 3 and 27 to 30: an output value is already formatted,
    // and passing it on as type 1 keeps the setters from decoding or parsing it again.
    return (type >= 1 && type <= 4) || type == 17 || type == 18 || (type >= 27 && type <= 30);
}

// The length part's type as the client tree gets it.
int32_t LengthValueType(int32_t lengthType) {
    // Type 3 also becomes 1, so SetTreeNodeValue stores the length's characters as a string and
    // doesn't decode them as hexadecimal.
    return (lengthType >= 1 && lengthType <= 4) || lengthType == 17 || lengthType == 18 ? 1 : lengthType;
}

// Reverse of DateTimeOf: the year and month offsets are added back, giving 14 digits for an
// ordinary date. A zeroed time gives "19000100000000", because month 0 prints as 01 while day 0
// stays 00.
std::string TimeText(const struct tm& time) {
    char buffer[80];
    int n = std::snprintf(buffer, sizeof buffer, "%04d%02d%02d%02d%02d%02d", time.tm_year + 1900, time.tm_mon + 1,
                          time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

// Number is chosen by the caller to match the signedness of the stored type, so large unsigned
// values don't print as negative.
template <class Number>
std::string DecimalOf(const ZRDOData& value) {
    Number number = 0;
    value.getValue(number);
    return std::to_string(number);
}

// The caller owns the result and releases it with delete[]. An empty string still gives a
// one-character buffer holding just the NUL, so the result is not null.
char* NewText(const std::string& s) {
    char* out = new char[s.size() + 1];
    if (!s.empty()) std::memcpy(out, s.data(), s.size());
    out[s.size()] = '\0';
    return out;
}

// ---------------------------------------------------------------------------------------------
// One walk over a message for both tree forms.

class TreeWriter {
  public:
    virtual ~TreeWriter() = default;
    // The node of a message: under parent, or the top node when parent is null. Null: none.
    virtual void* MessageNode(void* parent, const char* name) = 0;
    // A new field node of the message node; attached by Attach.
    virtual void* FieldNode(void* message, const char* name) = 0;
    virtual void Attach(void* message, void* node) = 0;
    virtual void SetAttribute(void* node, const char* name, const char* value) = 0;
    virtual void SetRepeating(void* node, bool repeating) = 0;
    virtual void SetValue(void* node, int32_t type, const char* text, int32_t length, const char* raw,
                          int32_t rawLength) = 0;
    // Client trees only: length nodes, attribute-only messages at the top, empty output texts.
    virtual bool IsClientTree() const = 0;
    virtual const char* MappedFieldAttribute() const = 0;
};

// Writes to a ZRDODataTree. Field nodes are created detached and join the tree in Attach, whereas
// a nested message node is appended to its parent at once.
class DataObjectWriter final : public TreeWriter {
  public:
    explicit DataObjectWriter(ZRDODataTree* tree) : tree(tree) {}
    void* MessageNode(void* parent, const char* name) override {
        // The top message takes over the existing root instead of creating a node, so the name is
        // not used here; NewDataObject has already passed the format name to createDataTree.
        if (parent == nullptr) return tree->getRoot();
        ZRDODataNode* node = tree->createNode(name);
        static_cast<ZRDODataNode*>(parent)->appendChild(node);
        return node;
    }
    void* FieldNode(void*, const char* name) override { return tree->createNode(name); }
    void Attach(void* message, void* node) override {
        static_cast<ZRDODataNode*>(message)->appendChild(static_cast<ZRDODataNode*>(node));
    }
    void SetAttribute(void* node, const char* name, const char* value) override {
        if (node != nullptr) static_cast<ZRDODataNode*>(node)->setAttribute(name, value);
    }
    void SetRepeating(void* node, bool repeating) override {
        // This tree form keeps the repeating flag as an ordinary text attribute, while the client
        // tree has a call of its own for it.
        SetAttribute(node, kTreeRepeating, repeating ? "true" : "false");
    }
    void SetValue(void* node, int32_t type, const char* text, int32_t length, const char* raw,
                  int32_t rawLength) override {
        SetDataNodeValue(static_cast<ZRDODataNode*>(node), type, text, length, raw, rawLength);
    }
    bool IsClientTree() const override { return false; }
    const char* MappedFieldAttribute() const override { return kTreeMapField; }

  private:
    ZRDODataTree* tree;
};

// Writes to an AFmtrTree. CreateNode receives the parent straight away, which is why Attach has
// nothing left to do.
class ClientTreeWriter final : public TreeWriter {
  public:
    explicit ClientTreeWriter(AFmtrTree* tree) : tree(tree) {}
    void* MessageNode(void* parent, const char* name) override { return tree->CreateNode(parent, name); }
    void* FieldNode(void* message, const char* name) override { return tree->CreateNode(message, name); }
    void Attach(void*, void*) override {}
    void SetAttribute(void* node, const char* name, const char* value) override {
        tree->SetAttribute(node, name, value);
    }
    void SetRepeating(void* node, bool repeating) override { tree->SetRepeating(node, repeating); }
    void SetValue(void* node, int32_t type, const char* text, int32_t length, const char* raw,
                  int32_t rawLength) override {
        SetTreeNodeValue(tree, node, type, text, length, raw, rawLength);
    }
    bool IsClientTree() const override { return true; }
    const char* MappedFieldAttribute() const override { return kTreeMappedField; }

  private:
    AFmtrTree* tree;
};

// Walks depth first and keeps the order of children and fields. A null message, or a writer that
// returns no node, ends that branch without affecting its siblings.
void WalkInput(TreeWriter& writer, void* parent, InputMessage* message) {
    if (message == nullptr) return;
    void* node = writer.MessageNode(parent, message->GetFormatName());
    if (node == nullptr) return;
    writer.SetRepeating(node, message->IsRepeating() != 0);
    // Kind 1 is handled as flat and everything else as compound; the static_casts below depend on
    // GetKind matching the real class.
    if (message->GetKind() != 1) {
        writer.SetAttribute(node, kTreeNodeType, "compound");
        auto* compound = static_cast<CompoundInputMessage*>(message);
        for (int32_t i = 0; i < compound->GetChildCount(); ++i) WalkInput(writer, node, compound->GetChild(i));
        return;
    }
    writer.SetAttribute(node, kTreeNodeType, "flat");
    auto* flat = static_cast<FlatInputMessage*>(message);
    for (int32_t i = 0; i < flat->GetFieldCount(); ++i) {
        InField* field = flat->GetField(i);
        void* fieldNode = writer.FieldNode(node, field->GetFieldName());
        if (fieldNode == nullptr) continue;
        writer.SetAttribute(fieldNode, kTreeNodeType, "field");
        const char* text = field->GetAsciiData();
        // Both the converted text and the raw bytes are passed, and the setter chooses by type.
        // With null text the setters return early, so the field node is still attached but has
        // neither a value nor a data type attribute.
        writer.SetValue(fieldNode, field->GetDataTypeId(), text, text ? field->GetDataLength() : 0, field->GetData(),
                        field->GetRawDataLength());
        if (field->GetAsciiTagLength() != 0 && field->GetAsciiTag() != nullptr)
            writer.SetAttribute(fieldNode, kTreeTag, field->GetAsciiTag());
        writer.Attach(node, fieldNode);
    }
}

// Gives null if the field, its control or the control's metadata is absent, so callers need just
// one check.
const OutputFieldControlMetadata* RecordOf(const OutField* field) {
    return field != nullptr && field->GetControl() != nullptr ? field->GetControl()->GetMetadata() : nullptr;
}

// Type 31 marks a field that is written as an attribute of a message node instead of as a node of
// its own.
bool IsAttributeField(const OutField* field) {
    const OutputFieldControlMetadata* record = RecordOf(field);
    return record != nullptr && record->dataTypeId == 31;
}

std::string DataPart(const OutField* field) {
    const char* value = field->GetValue();
    return value != nullptr ? std::string(value, static_cast<size_t>(field->GetDataLength())) : std::string();
}

// Writes one field under the message node. With outputValues 0 the node gets the value before
// output formatting, preferably the mapped input field's data; otherwise it gets the formatted
// output value.
void WriteOutputField(TreeWriter& writer, void* node, OutField* field, int outputValues) {
    const OutputFieldControlMetadata* record = RecordOf(field);
    if (record == nullptr) return;
    if (record->dataTypeId == 31) {
        writer.SetAttribute(node, record->fieldName, DataPart(field).c_str());
        return;
    }
    OutputFieldControl* control = field->GetControl();
    // The length part becomes a sibling node placed ahead of its field: a field named "AMOUNT" is
    // preceded by "AMOUNT.LENGTH".
    if (writer.IsClientTree() && control->HasLength() && field->GetLengthPartLength() > 0) {
        const std::string name = std::string(record->fieldName) + ".LENGTH";
        void* lengthNode = writer.FieldNode(node, name.c_str());
        if (lengthNode != nullptr) {
            writer.SetAttribute(lengthNode, kTreeNodeType, "field");
            writer.SetValue(lengthNode, LengthValueType(record->lengthTypeId), field->GetLengthPart(),
                            field->GetLengthPartLength(), nullptr, 0);
            writer.Attach(node, lengthNode);
        }
    }
    void* fieldNode = writer.FieldNode(node, record->fieldName);
    if (fieldNode == nullptr) return;
    writer.SetAttribute(fieldNode, kTreeNodeType, "field");
    InField* input = field->GetInputField();
    if (outputValues == 0) {
        // Empty or missing input data falls back to the output field's own text. Raw is passed as
        // null in both cases, so SetDataNodeValue keeps integer types as text instead of parsing
        // them.
        if (input != nullptr && input->GetData() != nullptr && input->GetRawDataLength() > 0)
            writer.SetValue(fieldNode, input->GetDataTypeId(), input->GetData(), input->GetRawDataLength(), nullptr,
                            0);
        else
            writer.SetValue(fieldNode, record->dataTypeId, field->GetValueAsText(), field->GetValueAsTextLength(),
                            nullptr, 0);
    } else {
        const int32_t type = ShownAsText(record->dataTypeId) ? 1 : record->dataTypeId;
        const char* value = field->GetValue();
        // SetTreeNodeValue ignores null text, so the empty string is what makes it write an empty
        // value and the data type attribute. A data object's node stays without both.
        if (value == nullptr && writer.IsClientTree() && ShownAsText(record->dataTypeId)) value = "";
        writer.SetValue(fieldNode, type, value, value != nullptr ? field->GetDataLength() : 0, nullptr, 0);
    }
    if (control->HasTag()) {
        // The tag is built before its part and length are read. The part comes with a length, so
        // it is copied into a string to give SetAttribute a terminated text.
        field->BuildTag();
        const std::string tag(field->GetTagPart(), static_cast<size_t>(field->GetTagPartLength()));
        writer.SetAttribute(fieldNode, kTreeTag, tag.c_str());
    }
    if (input != nullptr) writer.SetAttribute(fieldNode, writer.MappedFieldAttribute(), input->GetFieldName());
    writer.Attach(node, fieldNode);
}

// The top flag tells the starting message from nested ones, and is passed as false on every
// recursive call.
void WalkOutput(TreeWriter& writer, void* parent, bool top, OutputMessage* message, int outputValues) {
    if (message == nullptr) return;
    const int kind = message->GetKind();
    if (kind != 1 && kind != 2) return;  // literals (a delimiter between repetitions) are no nodes
    // A flat message made up solely of attribute fields gets no node; its values go to the parent.
    // At the top of a data object the message has no parent node, so it takes the normal path and
    // WriteOutputField sets the attributes on the root.
    if (kind == 1 && (!top || writer.IsClientTree())) {
        auto* flat = static_cast<FlatOutputMessage*>(message);
        // Starting from true means that a flat message with no fields also counts as
        // attribute-only and leaves no node.
        bool attributesOnly = true;
        for (int i = 0; i < flat->GetFieldCount() && attributesOnly; ++i)
            attributesOnly = IsAttributeField(flat->GetField(i));
        if (attributesOnly) {
            for (int i = 0; i < flat->GetFieldCount(); ++i)
                writer.SetAttribute(parent, RecordOf(flat->GetField(i))->fieldName,
                                    DataPart(flat->GetField(i)).c_str());
            return;
        }
    }
    void* node = writer.MessageNode(parent, message->GetFormatName());
    if (node == nullptr) return;
    writer.SetRepeating(node, message->IsRepeating() != 0);
    if (kind == 2) {
        writer.SetAttribute(node, kTreeNodeType, "compound");
        auto* compound = static_cast<CompoundOutputMessage*>(message);
        for (int i = 0; i < compound->GetChildCount(); ++i)
            WalkOutput(writer, node, false, compound->GetChild(i), outputValues);
        return;
    }
    writer.SetAttribute(node, kTreeNodeType, "flat");
    auto* flat = static_cast<FlatOutputMessage*>(message);
    for (int i = 0; i < flat->GetFieldCount(); ++i) WriteOutputField(writer, node, flat->GetField(i), outputValues);
}

// A new data object holding a data tree, both named name; null without memory.
template <class Build>
ZRDOObject* NewDataObject(const char* name, Build build) {
    try {
        // The unique_ptr owns the object until release, so it is freed when no tree can be created
        // or when build throws. Only bad_alloc becomes a null result; other exceptions reach the
        // caller.
        auto object = std::make_unique<ZRDOObject>(name);
        ZRDODataTree* tree = object->createDataTree(name);
        if (tree == nullptr) return nullptr;
        build(tree);
        return object.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

// These names go into data object nodes; the client tree uses just "string", "binary" and
// "datetime". Types 0 and 3 and unknown numbers end up as "binary".
const char* DataTypeTreeName(int32_t type) {
    if (type == 1 || type == 4 || type == 31) return "string";
    if (type == 2) return "ordinal";
    if ((type >= 5 && type <= 8) || type == 17 || type == 18) return "numeric";
    if ((type >= 9 && type <= 16) || (type >= 19 && type <= 26)) return "integer";
    if (type >= 27 && type <= 30) return "datetime";
    return "binary";
}

// Accepts the digits with or without a "0x" prefix and stops at length or at the first NUL. The
// caller owns bytes and releases it with delete[], even when bytesLength is 0.
void DecodeHexText(const char* text, int32_t length, char*& bytes, int32_t& bytesLength) {
    if (length < 0 || text == nullptr) length = 0;
    // Two digits make one byte, and the extra room covers an odd last digit: five characters
    // reserve 5 / 2 + 2 = 4 bytes.
    bytes = new char[static_cast<size_t>(length) / 2 + 2];
    bytesLength = 0;
    int32_t position = length >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
    while (position < length && text[position] != '\0') {
        const int high = Nibble(text[position]);
        // A missing last digit counts as 0, so "0x1AF" becomes the two bytes 1A and F0.
        const int low = position + 1 < length ? Nibble(text[position + 1]) : 0;
        bytes[bytesLength++] = static_cast<char>((high << 4) + low);
        position += 2;
    }
}

void SetDataNodeValue(ZRDODataNode* node, int32_t type, const char* text, int32_t length, const char* raw,
                      int32_t rawLength) {
    // Null text leaves the node untouched, without even a data type attribute. Empty but non-null
    // text does go on to be stored.
    if (node == nullptr || text == nullptr) return;
    if (length < 0) length = 0;
    const bool withRaw = raw != nullptr && rawLength > 0;
    ZRDOData& value = node->getValue();
    try {
        if (type == 0 || IsTextValueType(type)) {
            value.setValue(text, length, 2);
        } else if (type == 3) {
            // With raw bytes the value is their hexadecimal text, so two bytes 1F A0 are stored as
            // the six characters "0x1FA0". Without them the text itself is decoded, and "1FA0" is
            // stored as two bytes.
            if (withRaw) {
                const std::string hex = HexText(raw, rawLength);
                value.setValue(hex.data(), static_cast<long>(hex.size()), 1);
            } else {
                char* bytes = nullptr;
                int32_t count = 0;
                DecodeHexText(text, length, bytes, count);
                // Ownership is taken before setValue runs, so the buffer is freed even if that
                // call throws.
                std::unique_ptr<char[]> owned(bytes);
                value.setValue(bytes, count, 1);
            }
        } else if ((type >= 9 && type <= 16) || (type >= 19 && type <= 26)) {
            // For integer types raw serves only as a switch: when it is present the text is parsed
            // into a number, otherwise the characters are stored as they are.
            if (!withRaw) {
                value.setValue(text, length, 2);
            } else {
                // These types are stored in 16 bits and the remaining integer types in 32; up to
                // 16 they are signed, from 19 on unsigned. The casts keep the low bits, so "70000"
                // as type 19 becomes 70000 - 65536 = 4464.
                const bool twoBytes = type == 9 || type == 10 || type == 13 || type == 14 || type == 19 ||
                                      type == 20 || type == 23 || type == 24;
                if (type <= 16 && twoBytes)
                    value.setValue(static_cast<int16_t>(SignedNumber(text, length)));
                else if (type <= 16)
                    value.setValue(static_cast<int32_t>(SignedNumber(text, length)));
                else if (twoBytes)
                    value.setValue(static_cast<uint16_t>(UnsignedNumber(text, length)));
                else
                    value.setValue(static_cast<uint32_t>(UnsignedNumber(text, length)));
            }
        } else if (type >= 27 && type <= 30) {
            value.setValue(DateTimeOf(text, length), TimeKindOf(type));
        }
    } catch (const QORV::UTIK::UserMessageException&) {
        // A text that is no valid date or time leaves the node without a value.
        value.clear();
    }
    // Reached after a cleared value too, and for types that match no branch above, so the node
    // still tells its data type.
    node->setAttribute(kTreeDataType, DataTypeTreeName(type));
}

// Client tree counterpart of SetDataNodeValue, with the same early return on null text. It stores
// binary, string or date and time values and has no numeric form.
void SetTreeNodeValue(AFmtrTree* tree, void* node, int32_t type, const char* text, int32_t length, const char* raw,
                      int32_t rawLength) {
    if (tree == nullptr || text == nullptr) return;
    if (length < 0) length = 0;
    const char* typeName = "string";
    if (type == 0) {
        tree->SetBinary(node, text, length);
        typeName = "binary";
    } else if (IsTextValueType(type)) {
        tree->SetString(node, text, length);
    } else if (type == 3) {
        if (raw != nullptr && rawLength > 0) {
            const std::string hex = HexText(raw, rawLength);
            tree->SetBinary(node, hex.data(), static_cast<int>(hex.size()));
        } else {
            char* bytes = nullptr;
            int32_t count = 0;
            DecodeHexText(text, length, bytes, count);
            std::unique_ptr<char[]> owned(bytes);
            tree->SetBinary(node, bytes, count);
        }
        typeName = "binary";
    } else if ((type >= 9 && type <= 16) || (type >= 19 && type <= 26)) {
        // Raw is not consulted here: integer types keep their characters, where SetDataNodeValue
        // may parse them into a number.
        tree->SetBinary(node, text, length);
    } else if (type >= 27 && type <= 30) {
        const struct tm time = DateTimeOf(text, length);
        tree->SetDateTime(node, &time);
        typeName = "datetime";
    }
    tree->SetAttribute(node, kTreeDataType, typeName);
}

// On success text is a new buffer that the caller releases with delete[]. It stays null for a null
// node, a data type not handled here or a failed conversion, while a node without a value gives an
// empty string; callers can tell the two apart.
void GetDataNodeText(const ZRDODataNode* node, char*& text, int32_t& length) {
    text = nullptr;
    length = 0;
    if (node == nullptr) return;
    const ZRDOData& value = node->getValue();
    std::string s;
    try {
        switch (value.getDataType()) {
            case QORV::XDO::ZRDO_NONE:
                break;
            case QORV::XDO::ZRDO_BYTES:
            case QORV::XDO::ZRDO_STRING:
            case QORV::XDO::ZRDO_WSTRING:
            case QORV::XDO::ZRDO_CHAR:
            case QORV::XDO::ZRDO_UCHAR:
            case QORV::XDO::ZRDO_STRING_FORM:
                value.getValue(s, nullptr);
                break;
            case QORV::XDO::ZRDO_SHORT:
            case QORV::XDO::ZRDO_INT:
            case QORV::XDO::ZRDO_LONG:
                s = DecimalOf<int64_t>(value);
                break;
            case QORV::XDO::ZRDO_USHORT:
            case QORV::XDO::ZRDO_UINT:
            case QORV::XDO::ZRDO_ULONG:
                s = DecimalOf<uint64_t>(value);
                break;
            case QORV::XDO::ZRDO_FLOAT:
            case QORV::XDO::ZRDO_DOUBLE: {
                double number = 0;
                value.getValue(number);
                // "%f" prints every integer digit. The largest double needs 309 of them plus sign,
                // point, six decimals and NUL, 318 characters in all, which fits.
                char buffer[400];
                int n = std::snprintf(buffer, sizeof buffer, "%f", number);
                s.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
                break;
            }
            case QORV::XDO::ZRDO_DATETIME:
            case QORV::XDO::ZRDO_DATE:
            case QORV::XDO::ZRDO_TIME: {
                struct tm time {};
                value.getValue(time);
                s = TimeText(time);
                break;
            }
            default:
                return;
        }
    } catch (const QORV::UTIK::UserMessageException&) {
        return;
    }
    text = NewText(s);
    length = static_cast<int32_t>(s.size());
}

// Allocates nothing and does not leave text null. It points to the shared static empty buffer, to
// what the tree returned, or to dateText, so callers must not delete[] it, and a date result lasts
// only as long as dateText.
void GetTreeNodeText(AFmtrTree* tree, void* node, char*& text, int32_t& length, char* dateText) {
    static char empty[1] = {'\0'};
    text = empty;
    length = 0;
    if (tree == nullptr) return;
    switch (tree->GetValueType(node)) {
        case 1: {
            char* data = nullptr;
            int count = 0;
            tree->GetBinary(node, data, count);
            if (data != nullptr && count > 0) {
                text = data;
                length = count;
            }
            break;
        }
        case 2: {
            char* value = nullptr;
            int reported = 0;
            tree->GetString(node, value, reported);
            if (value != nullptr) {
                text = value;
                // The length is measured up to the first NUL; the count reported by the tree is
                // not used.
                length = static_cast<int32_t>(std::strlen(value));
            }
            break;
        }
        case 3: {
            struct tm time {};
            tree->GetDateTime(node, time);
            const std::string s = TimeText(time);
            // Copies the terminating NUL as well, so dateText needs at least 15 characters for an
            // ordinary 14-digit date.
            std::memcpy(dateText, s.c_str(), s.size() + 1);
            text = dateText;
            length = static_cast<int32_t>(s.size());
            break;
        }
        default:
            break;
    }
}

// A null parent makes the message fill the tree's root; otherwise a new node is appended under
// parent.
void BuildInputDataTree(ZRDODataTree* tree, ZRDODataNode* parent, InputMessage* message) {
    if (tree == nullptr) return;
    DataObjectWriter writer(tree);
    WalkInput(writer, parent, message);
}

void FillTreeFromInput(AFmtrTree* tree, void* parent, InputMessage* message) {
    if (tree == nullptr) return;
    ClientTreeWriter writer(tree);
    WalkInput(writer, parent, message);
}

void BuildOutputDataTree(ZRDODataTree* tree, ZRDODataNode* parent, OutputMessage* message, int outputValues) {
    if (tree == nullptr) return;
    DataObjectWriter writer(tree);
    // A null parent is what marks the message as the top one, which decides how an attribute-only
    // flat message is treated.
    WalkOutput(writer, parent, parent == nullptr, message, outputValues);
}

void FillTreeFromOutput(AFmtrTree* tree, void* parent, OutputMessage* message, int outputValues) {
    if (tree == nullptr) return;
    ClientTreeWriter writer(tree);
    WalkOutput(writer, parent, parent == nullptr, message, outputValues);
}

// ---------------------------------------------------------------------------------------------
// The views' tree operations.

int ParsedMessageInterface::FillInputTree(AFmtrTree* tree) {
    if (inputMessage == nullptr || tree == nullptr) return 0;
    FillTreeFromInput(tree, nullptr, inputMessage);
    return 1;
}

// The caller owns the returned object. The null check has to come first because the message's
// format name is read to name the object and its tree.
ZRDOObject* ParsedMessageInterface::CreateInputObject() {
    if (inputMessage == nullptr) return nullptr;
    return NewDataObject(inputMessage->GetFormatName(),
                         [this](ZRDODataTree* tree) { BuildInputDataTree(tree, nullptr, inputMessage); });
}

int ParsedMessageInterface::FillOutputTree(AFmtrTree* tree, int outputValues) {
    if (outputMessage == nullptr || tree == nullptr) return 0;
    FillTreeFromOutput(tree, nullptr, outputMessage, outputValues);
    return 1;
}

ZRDOObject* ParsedMessageInterface::CreateOutputObject(int outputValues) {
    if (outputMessage == nullptr) return nullptr;
    // The lambda runs before NewDataObject returns, so the captured this pointer is not kept
    // beyond the call.
    return NewDataObject(outputMessage->GetFormatName(), [this, outputValues](ZRDODataTree* tree) {
        BuildOutputDataTree(tree, nullptr, outputMessage, outputValues);
    });
}
