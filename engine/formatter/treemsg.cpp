// Input messages and fields built from an already parsed tree (a data-object tree or a client
// tree) instead of raw bytes, and the message interface's two ways of adding such a tree.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "infield.h"
#include "inmessage.h"
#include "msginterface.h"
#include "pvx26base/zrrefused.h"
#include "pvx26tools/zrerror.h"
#include "treeconv.h"
#include "xdo16/zrdoobject.h"
#include "zrdebugger.h"
#include "zrengineframe.h"

using QORV::XDO::ZRDODataNode;
using QORV::XDO::ZRDODataTree;
using QORV::XDO::ZRDOObject;

namespace {

const char* const kSource = "inmessage";

// The copy is one byte longer than the text, so it ends in a NUL whatever the source holds. A zero
// length still gives a one-byte buffer rather than null. The caller owns the result as an array.
char* CopyText(const char* text, size_t length) {
    char* copy = new char[length + 1];
    // A zero length skips the copy, because memcpy may not be given a null pointer even for no
    // bytes.
    if (length > 0) std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// The calling thread's parse debug object, null when it debugs nothing.
ZRParseDebugObj* ParseDebug() {
    return ZRDebugger::ParseDebugStarted() ? ZRDebugger::Instance()->GetParseDebugObj() : nullptr;
}

// A flat message of a tree: one field per child node.
class TreeFlatInputMessage final : public FlatInputMessage {
  public:
    explicit TreeFlatInputMessage(std::string nodeName) : FlatInputMessage(nullptr), name(std::move(nodeName)) {
        // treeName points into this object's own string, so name must not change after
        // construction. The same holds for the compound class below.
        treeName = name.c_str();
        complete = 1;
    }
    // Takes the field; false (the field deleted) when it cannot be kept.
    bool AddField(InField* field) { return field != nullptr && Append(field); }

  protected:
    bool Ordered() const override { return true; }

  private:
    std::string name;
};

// A compound message of a tree: one child message per child node.
class TreeCompoundInputMessage final : public CompoundInputMessage {
  public:
    explicit TreeCompoundInputMessage(std::string nodeName)
        : CompoundInputMessage(nullptr), name(std::move(nodeName)) {
        treeName = name.c_str();
        complete = 1;
    }
    // Takes the child; false (the child deleted) when it cannot be kept.
    bool AddChild(InputMessage* child) {
        // A null child has nothing to dispose of. Otherwise the child belongs to this method
        // whatever the outcome: callers pass a released pointer and must not touch it after a
        // false.
        if (child == nullptr) return false;
        child->SetParent(this);
        if (children.Append(child)) return true;
        std::fprintf(stderr, "Add failed %s %d\n", kSource, __LINE__);
        DisposeInputMessage(child);
        return false;
    }

  private:
    std::string name;
};

using MessagePtr = std::unique_ptr<InputMessage, InputMessageDisposer>;

// ---------------------------------------------------------------------------------------------
// Data-object trees

// A node is a compound message when one of its children has children of its own.
bool IsCompound(const ZRDODataNode* node) {
    // Looks two levels down. A node with children A (a leaf) and B (with one child) is compound
    // because of B, and A then becomes a flat message with a single field. A node with only leaf
    // children, or none, is flat.
    for (int i = 0; i < node->getChildCount(); ++i)
        if (node->getChild(i)->getChildCount() > 0) return true;
    return false;
}

bool IsRepeatingNode(const ZRDODataNode* node) {
    // The attribute is compared without a null test, so this relies on getAttribute giving a text
    // for an attribute the node lacks.
    return std::strcmp(node->getAttribute(kTreeRepeating), "true") == 0;
}

// Builds the message bottom up by recursion: a compound node turns each child into a message of
// its own, a flat node turns each child into a field.
MessagePtr BuildFromDataNode(ZRDODataNode* node, MessageInterface* messageInterface) {
    if (!IsCompound(node)) {
        auto message = std::make_unique<TreeFlatInputMessage>(node->getName());
        if (IsRepeatingNode(node)) message->SetRepeating(1);
        // A leaf carries its value itself, so the node serves as both the message and its only
        // field.
        if (node->getChildCount() == 0) {
            message->AddField(new InField(node, messageInterface));
        } else {
            for (int i = 0; i < node->getChildCount(); ++i)
                message->AddField(new InField(node->getChild(i), messageInterface));
        }
        // The two smart pointers delete in different ways, so ownership moves by release into one
        // that uses InputMessageDisposer.
        return MessagePtr(message.release());
    }
    auto message = std::make_unique<TreeCompoundInputMessage>(node->getName());
    if (IsRepeatingNode(node)) message->SetRepeating(1);
    // Neighbours of the same name are repetitions, unless the tree says otherwise.
    const int n = node->getChildCount();
    // This pass over the siblings must finish before any child is built, because building a child
    // reads its repeating attribute. For children A, B, B, C the first B matches its next
    // neighbour and the second its previous one, so both are marked; A and C stay as they are. In
    // A, B, A nothing is marked, since only direct neighbours count.
    for (int i = 0; i < n; ++i) {
        ZRDODataNode* child = node->getChild(i);
        // Any value that isn't empty settles the matter, "false" included, so a tree can keep
        // equal neighbours from being marked.
        if (child->getAttribute(kTreeRepeating)[0] != '\0') continue;
        const bool sameAsPrevious = i > 0 && std::strcmp(node->getChild(i - 1)->getName(), child->getName()) == 0;
        const bool sameAsNext = i + 1 < n && std::strcmp(node->getChild(i + 1)->getName(), child->getName()) == 0;
        // The mark is written into the caller's tree and stays there after the message is built.
        if (sameAsPrevious || sameAsNext) child->setAttribute(kTreeRepeating, "true");
    }
    for (int i = 0; i < n; ++i) message->AddChild(BuildFromDataNode(node->getChild(i), messageInterface).release());
    return MessagePtr(message.release());
}

// ---------------------------------------------------------------------------------------------
// Client trees

using IterPtr = std::unique_ptr<AFmtrTreeIter>;

bool IsCompound(AFmtrTree* tree, void* node) {
    IterPtr children(tree->GetChildren(node));
    // No iterator counts as no children, so the node is taken as flat.
    if (!children) return false;
    for (void* child = children->First(); child != nullptr; child = children->Next())
        if (tree->HasChildren(child)) return true;
    return false;
}

std::string NodeName(AFmtrTree* tree, void* node) {
    char* name = nullptr;
    int length = 0;
    tree->GetName(node, name, length);
    // The name is read up to its NUL and the reported length is not used. A node without a name
    // gives an empty string.
    return name != nullptr ? std::string(name) : std::string();
}

// The client-tree counterpart of BuildFromDataNode. The caller decides compound beforehand,
// because AddParsedTree also needs the answer for its debug output before the build starts.
MessagePtr BuildFromClientNode(AFmtrTree* tree, void* node, bool compound, MessageInterface* messageInterface,
                               bool top) {
    const std::string name = NodeName(tree, node);
    // Repetition comes from the tree alone here; equal neighbouring names are not compared as they
    // are for data-object trees.
    const bool repeating = tree->IsRepeating(node);
    // The root gets no component dump, since AddParsedTree has already dumped it as the format.
    ZRParseDebugObj* debug = top ? nullptr : ParseDebug();
    if (debug != nullptr) {
        debug->SetComponent(name.c_str(), compound ? 2 : 1, 1, 0, repeating ? 1 : 0);
        ZRDebugger::Instance()->DumpComponent(debug);
    }
    MessagePtr result;
    if (!compound) {
        auto message = std::make_unique<TreeFlatInputMessage>(name);
        if (repeating) message->SetRepeating(1);
        if (!tree->HasChildren(node)) {
            message->AddField(new InField(tree, node, messageInterface));
        } else if (IterPtr children{tree->GetChildren(node)}) {
            for (void* child = children->First(); child != nullptr; child = children->Next())
                message->AddField(new InField(tree, child, messageInterface));
        }
        result.reset(message.release());
    } else {
        auto message = std::make_unique<TreeCompoundInputMessage>(name);
        if (repeating) message->SetRepeating(1);
        if (IterPtr children{tree->GetChildren(node)}) {
            for (void* child = children->First(); child != nullptr; child = children->Next())
                message->AddChild(
                    BuildFromClientNode(tree, child, IsCompound(tree, child), messageInterface, false).release());
        }
        result.reset(message.release());
    }
    // Comes after the children are built, so their dumps fall between this node's dump and the
    // decrease in depth.
    if (debug != nullptr) debug->DecrementDepth();
    return result;
}

// Gives the field's data type and sets dateTime on each path: "datetime" gives 27 with dateTime 1,
// "binary" gives 0 with dateTime 0, and an empty name falls through to 1.
int32_t TreeDataType(const char* name, int32_t& dateTime) {
    dateTime = 0;
    if (std::strcmp(name, "binary") == 0) return 0;
    if (std::strcmp(name, "ordinal") == 0) return 2;
    if (std::strcmp(name, "datetime") == 0) {
        dateTime = 1;
        return 27;
    }
    return 1;  // "string", "numeric", "integer" and anything else
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Fields from tree nodes

InField::InField(const ZRDODataNode* node, MessageInterface* messageInterface)
    : InField(nullptr, messageInterface ? messageInterface->GetInputEncoding() : nullptr,
              messageInterface ? messageInterface->GetInputLocaleObject() : nullptr) {
    // The delegated constructor has finished by now, so an exception thrown from this body runs
    // InField's destructor.
    ownName = CopyText(node->getName(), std::strlen(node->getName()));
    char* value = nullptr;
    int32_t length = 0;
    GetDataNodeText(node, value, length);
    // GetDataNodeText hands over a new buffer. ownValue keeps it and data only points at the same
    // bytes; for a value kind without text both are null and the length is 0.
    ownValue = value;
    data = value;
    dataLength = length;
    ownDataType = TreeDataType(node->getAttribute(kTreeDataType), ownDateTime);
    const char* tagAttribute = node->getAttribute(kTreeTag);
    FinishTreeField(messageInterface, tagAttribute, static_cast<int32_t>(std::strlen(tagAttribute)));
}

InField::InField(AFmtrTree* tree, void* node, MessageInterface* messageInterface)
    : InField(nullptr, messageInterface ? messageInterface->GetInputEncoding() : nullptr,
              messageInterface ? messageInterface->GetInputLocaleObject() : nullptr) {
    const std::string name = NodeName(tree, node);
    ownName = CopyText(name.data(), name.size());
    const int valueType = tree->GetValueType(node);
    // Gives the same ids as TreeDataType: value type 1 becomes 0, 3 becomes 27, and the rest
    // become 1.
    ownDataType = valueType == 1 ? 0 : valueType == 3 ? 27 : 1;
    ownDateTime = valueType == 3 ? 1 : 0;
    // Only a date and time needs a buffer of the field's own, because GetTreeNodeText writes its
    // text there. Binary and string values stay in the tree, so the tree must outlive the use of
    // data.
    if (valueType == 3) ownValue = new char[kTreeDateTextSize];
    char* value = nullptr;
    int32_t length = 0;
    GetTreeNodeText(tree, node, value, length, ownValue);
    data = value;
    dataLength = length;
    char* tagAttribute = nullptr;
    int tagAttributeLength = 0;
    tree->GetAttribute(node, kTreeTag, tagAttribute, tagAttributeLength);
    FinishTreeField(messageInterface, tagAttribute,
                    tagAttribute != nullptr ? static_cast<int32_t>(std::strlen(tagAttribute)) : 0);
    // Dumped last, when the tag, the field id and the converted text are in place.
    if (ZRParseDebugObj* debug = ParseDebug()) {
        debug->SetField(this);
        ZRDebugger::Instance()->DumpField(debug);
    }
}

// The shared end of both tree constructors. The name, data, length and data type must be set
// before the call, because the id lookup uses the name and the conversion comes last. An empty or
// null tag leaves the tag members untouched.
void InField::FinishTreeField(MessageInterface* messageInterface, const char* tagValue, int32_t tagValueLength) {
    if (tagValue != nullptr && tagValueLength > 0) {
        ownTag = CopyText(tagValue, static_cast<size_t>(tagValueLength));
        tag = ownTag;
        tagLength = tagValueLength;
        StoreTagText(ownTag, static_cast<size_t>(tagValueLength));
        made |= TAG_TEXT_MADE;
    }
    // Without a message interface there are no definitions to search, so the id is -1.
    ownFieldId = messageInterface != nullptr ? messageInterface->LookupFieldId(ownName) : -1;
    ConvertToText();
}

// ---------------------------------------------------------------------------------------------
// The message interface's tree input

bool MessageInterface::AddTreeMessage(InputMessage* message, const char* formatName,
                                      const zr::db::RefusedStatements& refused) {
    // A field id the database refused to read is no field the definitions lack: the tree is no
    // message, as a format the database refused to read is none.
    if (refused.any()) {
        // Callers have released the message to this method, so it has to be disposed of here.
        DisposeInputMessage(message);
        ZR_ENGINE_REPORT(1080, kSource, formatName != nullptr ? formatName : "");
        return false;
    }
    // Both callers turn std::bad_alloc during the build into a null message, which is why null is
    // reported as lack of memory.
    if (message == nullptr || !AddParsedMessage(message)) {
        ReportOutOfMemory("keep the parsed tree", kSource, __LINE__);
        return false;
    }
    ZRFieldIter iterator(&fields);
    message->AddToFieldTree(iterator);
    const char* name = formatName != nullptr ? formatName : "";
    // A tree has no raw bytes, so the queue entry gets an empty text and length 0, with the name
    // cut at 120 characters. A failure here is only printed: the message is already kept and still
    // counts as parsed.
    if (QueueInputMessage(name, strnlen(name, 120), "", 0, 0) == nullptr)
        std::fprintf(stderr, "Add failed %s %d\n", "msginterface", __LINE__);
    parsed = 1;
    return true;
}

void MessageInterface::AddParsedTree(ZRDOObject* object, const char* formatName) {
    CriticalSectionGuard guard(g_messageInterfaceLock);
    _ZRClearError();
    ZRDODataTree* tree = object != nullptr ? object->getDataTree() : nullptr;
    ZRDODataNode* root = tree != nullptr ? tree->getRoot() : nullptr;
    // A missing or childless root returns without an error and leaves parsed as it was.
    if (root == nullptr || root->getChildCount() == 0) return;
    // Has to exist before the build, because the InField constructors look up field ids while the
    // tree is being read; AddTreeMessage asks it afterwards.
    const zr::db::RefusedStatements refused(repository->GetSession());
    MessagePtr message;
    try {
        message = BuildFromDataNode(root, this);
    } catch (const std::bad_alloc&) {
        message.reset();
    }
    AddTreeMessage(message.release(), formatName, refused);
}

// Returns 1 only when the message was kept. A null tree, a childless root, a refused statement and
// lack of memory all give 0.
int MessageInterface::AddParsedTree(AFmtrTree* tree, const char* formatName) {
    _ZRClearError();
    if (tree == nullptr) return 0;
    void* root = tree->GetRoot();
    if (!tree->HasChildren(root)) return 0;
    const bool compound = IsCompound(tree, root);
    const zr::db::RefusedStatements refused(repository->GetSession());
    ZRParseDebugObj* debug = ParseDebug();
    if (debug != nullptr) {
        debug->SetFormat(formatName != nullptr ? formatName : "", compound ? 2 : 1, 1);
        ZRDebugger::Instance()->DumpFormat(debug);
    }
    MessagePtr message;
    try {
        message = BuildFromClientNode(tree, root, compound, this, true);
    } catch (const std::bad_alloc&) {
        message.reset();
    }
    // Placed after the catch, so the depth set up for the format is also taken back when the build
    // runs out of memory.
    if (debug != nullptr) debug->DecrementDepth();
    return AddTreeMessage(message.release(), formatName, refused) ? 1 : 0;
}
