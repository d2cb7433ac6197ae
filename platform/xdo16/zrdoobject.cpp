/*
 * Builds an in-memory tree of named nodes that carry text attributes. createDataTree makes a tree
 * only while the object has none, the tree creates its root at once and further nodes on request,
 * and appendChild then links them. Ownership and shape are separate: the tree's node list owns the
 * nodes, while parent and child links are plain pointers. A created node that is not appended
 * therefore still lives as long as its tree.
 */
#include "xdo16/zrdoobject.h"

#include <cstring>

namespace QORV {
namespace XDO {

ZRDODataNode::ZRDODataNode(ZRDODataTree* tree, const char* name) : m_tree(tree), m_name(name) {}

int ZRDODataNode::appendChild(ZRDODataNode* child) {
    if (!child || child->m_tree != m_tree || child->m_parent || child == m_tree->getRoot()) return 0;
    // A node may not become its own descendant.
    for (const ZRDODataNode* n = this; n; n = n->m_parent) {
        // The walk starts at this node itself, so appending a node to itself is refused too.
        if (n == child) return 0;
    }
    child->m_parent = this;
    m_children.push_back(child);
    return 1;
}

ZRDODataNode* ZRDODataNode::getChild(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_children.size()) return nullptr;
    return m_children[static_cast<size_t>(index)];
}

int ZRDODataNode::setAttribute(const char* name, const char* value) {
    if (!name || !*name) return 0;
    const char* text = value ? value : "";
    for (auto& attribute : m_attributes) {
        if (attribute.first == name) {
            attribute.second = text;
            return 1;
        }
    }
    m_attributes.emplace_back(name, text);
    return 1;
}

// A missing name and an attribute stored as empty both give ""; hasAttribute tells them apart.
const char* ZRDODataNode::getAttribute(const char* name) const {
    if (name) {
        for (const auto& attribute : m_attributes) {
            if (attribute.first == name) return attribute.second.c_str();
        }
    }
    return "";
}

bool ZRDODataNode::hasAttribute(const char* name) const {
    if (!name) return false;
    for (const auto& attribute : m_attributes) {
        if (attribute.first == name) return true;
    }
    return false;
}

ZRDODataTree::ZRDODataTree(const char* name) : m_name(name) {
    m_nodes.emplace_back(new ZRDODataNode(this, name));
    m_root = m_nodes.back().get();
}

ZRDODataTree::~ZRDODataTree() = default;

ZRDODataNode* ZRDODataTree::createNode(const char* name) {
    m_nodes.emplace_back(new ZRDODataNode(this, name));
    return m_nodes.back().get();
}

ZRDOObject::ZRDOObject(const char* name) : m_name(name) {}

ZRDOObject::~ZRDOObject() = default;

ZRDODataTree* ZRDOObject::createDataTree(const char* name) {
    if (m_tree) return nullptr;
    m_tree = std::make_unique<ZRDODataTree>(name);
    return m_tree.get();
}

}  // namespace XDO
}  // namespace QORV
