#pragma once
// Data objects and their trees of named nodes with attributes and typed values.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "xdo16/xdo16api.h"
#include "xdo16/zrdodata.h"

namespace QORV {
namespace XDO {

class ZRDODataTree;

// A name.
class XDO16_API ZRDOStringId {
  public:
    explicit ZRDOStringId(const char* name = nullptr) : m_name(name ? name : "") {}
    const char* getName() const { return m_name.c_str(); }

  private:
    std::string m_name;
};

// A node of a data tree: a name, attributes, a value and child nodes. Nodes belong to the tree that
// created them and live as long as it.
class XDO16_API ZRDODataNode {
  public:
    ZRDODataNode(const ZRDODataNode&) = delete;
    ZRDODataNode& operator=(const ZRDODataNode&) = delete;

    const ZRDOStringId& getStringId() const { return m_name; }
    const char* getName() const { return m_name.getName(); }

    // Appends a node of the same tree that has no parent yet (and is not this node, an ancestor or
    // the root). 1 on success, 0 when refused.
    int appendChild(ZRDODataNode* child);
    int getChildCount() const { return static_cast<int>(m_children.size()); }
    // Null when the index is out of range.
    ZRDODataNode* getChild(int index) const;
    ZRDODataNode* getParent() const { return m_parent; }

    // Sets or replaces an attribute; 0 for a null or empty name, else 1. A null value is the empty text.
    int setAttribute(const char* name, const char* value);
    // The attribute's text; the empty text when the node has no such attribute.
    const char* getAttribute(const char* name) const;
    bool hasAttribute(const char* name) const;

    ZRDOData& getValue() { return m_value; }
    const ZRDOData& getValue() const { return m_value; }
    int getDataType() const { return m_value.getDataType(); }

  private:
    friend class ZRDODataTree;
    ZRDODataNode(ZRDODataTree* tree, const char* name);

    ZRDODataTree* m_tree;
    ZRDOStringId m_name;
    ZRDODataNode* m_parent = nullptr;
    std::vector<ZRDODataNode*> m_children;
    std::vector<std::pair<std::string, std::string>> m_attributes;
    ZRDOData m_value;
};

// A tree of nodes. Its root node is named like the tree.
class XDO16_API ZRDODataTree {
  public:
    explicit ZRDODataTree(const char* name);
    ~ZRDODataTree();
    ZRDODataTree(const ZRDODataTree&) = delete;
    ZRDODataTree& operator=(const ZRDODataTree&) = delete;

    const ZRDOStringId& getStringId() const { return m_name; }
    const char* getName() const { return m_name.getName(); }
    ZRDODataNode* getRoot() const { return m_root; }
    // A new node, not yet in the tree; it belongs to the tree.
    ZRDODataNode* createNode(const char* name);

  private:
    ZRDOStringId m_name;
    std::vector<std::unique_ptr<ZRDODataNode>> m_nodes;
    ZRDODataNode* m_root;
};

// A named data object holding at most one data tree.
class XDO16_API ZRDOObject {
  public:
    explicit ZRDOObject(const char* name);
    ~ZRDOObject();
    ZRDOObject(const ZRDOObject&) = delete;
    ZRDOObject& operator=(const ZRDOObject&) = delete;

    const ZRDOStringId& getStringId() const { return m_name; }
    const char* getName() const { return m_name.getName(); }
    // The object's new data tree; null when it already has one.
    ZRDODataTree* createDataTree(const char* name);
    // Its data tree, null when none was created.
    ZRDODataTree* getDataTree() const { return m_tree.get(); }

  private:
    ZRDOStringId m_name;
    std::unique_ptr<ZRDODataTree> m_tree;
};

}  // namespace XDO
}  // namespace QORV
