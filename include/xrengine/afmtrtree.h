#pragma once
// A parsed tree that the client implements and the engine reads (AddParsedTree) or fills
// (FillInputTree, FillOutputTree, FillParsedTree). Nodes are the client's opaque handles; null means
// "no node". The slot order of both classes is part of the library's interface.
//
// Rules for tree authors:
// - Texts and data the reading operations return stay owned by the tree. The engine keeps pointers to
//   string and binary values in the fields it builds, so the tree must outlive the parse results built
//   from it (until the interface cleans up: Cleanup, or the next AddInputMessage after a parse).
// - GetString: the engine measures the text up to its terminating NUL and ignores the length the tree
//   reports, so a string value must be NUL-terminated.
// - GetChildren returns a new iterator; the engine deletes it with delete once done.
#include <ctime>

#include "xrengine/xrengineexport.h"

class XRENGINE_API AFmtrTreeIter {
  public:
    virtual ~AFmtrTreeIter();
    // The first child, null when there is none.
    virtual void* First() = 0;
    // The next child, null after the last.
    virtual void* Next() = 0;
};

class XRENGINE_API AFmtrTree {
  public:
    // A new child of parent (a root when parent is null), named name.
    virtual void* CreateNode(void* parent, const char* name) = 0;
    // A new iterator over the node's children; the engine deletes it.
    virtual AFmtrTreeIter* GetChildren(void* node) = 0;
    virtual void GetName(void* node, char*& name, int& length) = 0;
    // Not called by the engine.
    virtual void Reserved4() {}
    // The attribute's text; a null or empty text when the node has none.
    virtual void GetAttribute(void* node, const char* attribute, char*& value, int& length) = 0;
    virtual void SetAttribute(void* node, const char* attribute, const char* value) = 0;
    // 1 binary, 2 string, 3 date and time; any other value: the node has no value.
    virtual int GetValueType(void* node) = 0;
    virtual void GetDateTime(void* node, struct tm& time) = 0;
    virtual void GetString(void* node, char*& text, int& length) = 0;
    virtual void GetBinary(void* node, char*& data, int& length) = 0;
    virtual void SetDateTime(void* node, const struct tm* time) = 0;
    virtual void SetString(void* node, const char* text, int length) = 0;
    virtual void SetBinary(void* node, const char* data, int length) = 0;
    virtual bool HasChildren(void* node) = 0;
    virtual void* GetRoot() = 0;
    // Not called by the engine.
    virtual void Reserved16() {}
    virtual bool IsRepeating(void* node) = 0;
    virtual void SetRepeating(void* node, bool repeating) = 0;

  protected:
    // Trees are never deleted through this interface.
    ~AFmtrTree() = default;
};
