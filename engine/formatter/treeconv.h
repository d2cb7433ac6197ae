#pragma once
// Parsed and built messages as trees (data-object trees and client trees), and the conversions
// between field values and tree node values in both directions.
#include <cstdint>

#include "xrengine/afmtrtree.h"

namespace QORV {
namespace XDO {
class ZRDODataNode;
class ZRDODataTree;
}  // namespace XDO
}  // namespace QORV
class InputMessage;
class OutputMessage;

// Attribute names and values of both tree forms.
inline constexpr const char* kTreeNodeType = "QORV-XML-nodetype";
inline constexpr const char* kTreeRepeating = "QORV-XML-repeating";
inline constexpr const char* kTreeDataType = "QORV-XML-datatype";
inline constexpr const char* kTreeTag = "QORV-XML-tag";
inline constexpr const char* kTreeMapField = "QORV-XML-mapfield";
inline constexpr const char* kTreeMappedField = "QORV-XML-mappedfield";

// The data-object tree's name of a data type id: "string", "ordinal", "numeric", "integer",
// "datetime" or "binary".
const char* DataTypeTreeName(int32_t type);

// Sets the node's value from a field's text (and raw bytes, when there are any) by data type, then its
// data type attribute. Nothing at all for a null text.
void SetDataNodeValue(QORV::XDO::ZRDODataNode* node, int32_t type, const char* text, int32_t length,
                      const char* raw, int32_t rawLength);
void SetTreeNodeValue(AFmtrTree* tree, void* node, int32_t type, const char* text, int32_t length,
                      const char* raw, int32_t rawLength);

// The node's value as a new NUL-terminated text (delete[]); null (length 0) for a value kind that
// gives no text.
void GetDataNodeText(const QORV::XDO::ZRDODataNode* node, char*& text, int32_t& length);
// A client tree node's value as text. Binary and string values are the tree's own (a string is
// measured up to its NUL); a date and time is written into dateText (kTreeDateTextSize bytes); a node
// without a value gives the empty text.
inline constexpr int kTreeDateTextSize = 80;
void GetTreeNodeText(AFmtrTree* tree, void* node, char*& text, int32_t& length, char* dateText);

// Hexadecimal text (an optional leading "0x" or "0X") to bytes: a new buffer of length / 2 + 2 bytes
// (delete[]) and the count written. A last digit without its pair counts as the high half.
void DecodeHexText(const char* text, int32_t length, char*& bytes, int32_t& bytesLength);

// The message as a node under parent, or as the tree's root when parent is null.
void BuildInputDataTree(QORV::XDO::ZRDODataTree* tree, QORV::XDO::ZRDODataNode* parent, InputMessage* message);
void FillTreeFromInput(AFmtrTree* tree, void* parent, InputMessage* message);
void BuildOutputDataTree(QORV::XDO::ZRDODataTree* tree, QORV::XDO::ZRDODataNode* parent, OutputMessage* message,
                         int outputValues);
void FillTreeFromOutput(AFmtrTree* tree, void* parent, OutputMessage* message, int outputValues);
