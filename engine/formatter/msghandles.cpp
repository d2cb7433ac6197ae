/*
 * Implements how the handle classes are destroyed and where three of them get their memory. A
 * handle owns the object it points to, so deleting one deletes that object first and then returns
 * the handle's own block to the block allocator.
 */
#include "xrengine/msghandles.h"

#include <new>

#include "pvx26tools/blkalloc.h"

AbstractParsedMessageInterface::~AbstractParsedMessageInterface() = default;
AbstractOutMsgGroupInterface::~AbstractOutMsgGroupInterface() = default;
AbstractOutMsgInterface::~AbstractOutMsgInterface() = default;
AbstractParsedFieldInterface::~AbstractParsedFieldInterface() = default;

ParsedField::~ParsedField() {
    delete view;
}

// Handles are small blocks of the tools library's block allocator.
namespace {
// Turns the allocator's null into std::bad_alloc, because a class operator new that may throw must
// not return null.
void* AllocBlock(size_t size) {
    void* block = BlkAlloc::Alloc(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
}  // namespace

ParsedMessage::~ParsedMessage() {
    delete view;
}
void* ParsedMessage::operator new(size_t size) {
    return AllocBlock(size);
}
void ParsedMessage::operator delete(void* block) {
    BlkAlloc::Free(block);
}

OutMsgGroup::~OutMsgGroup() {
    delete group;
}
void* OutMsgGroup::operator new(size_t size) {
    return AllocBlock(size);
}
void OutMsgGroup::operator delete(void* block) {
    BlkAlloc::Free(block);
}

OutMsg::~OutMsg() {
    delete message;
}
void* OutMsg::operator new(size_t size) {
    return AllocBlock(size);
}
void OutMsg::operator delete(void* block) {
    BlkAlloc::Free(block);
}
