/*
 * Builds filled-in records in one expression, so that a test can name just the values it cares
 * about. Each builder takes a zeroed record from blank, copies names and values in through the two
 * put overloads, sets the numeric members and returns the record by value. The zeroing comes first
 * and matters: put writes no terminator, and a member that a builder does not set must read as
 * zero. Nothing is shared between calls.
 */
#pragma once
// Request records of output masters and operation controls for the control tests.
#include <algorithm>
#include <cstring>
#include <string>

#include "xrformats/zrfmgr.h"

namespace cntlkit {

// A zeroed record with the guard word set.
template <class T>
T blank() {
    T r;
    // Clears padding as well as members; the cast to void* keeps compilers from warning about
    // memset on a class type. The guard has to be set after this, or it would be wiped.
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.guard = ZR_RECORD_GUARD;
    return r;
}

// Copies at most size bytes and adds no terminator: "OM1" fills three bytes and the zero after
// them comes from blank. Reusing a record for a shorter name would leave the old tail behind.
inline void put(char* field, const std::string& text, size_t size = 121) {
    std::memcpy(field, text.data(), std::min(text.size(), size));
}
// Picked by the unsigned char field type. The result is the length of the input, so keep values to
// 128 bytes or fewer for it to match what was copied.
inline uint16_t put(unsigned char* field, const std::string& bytes) {
    std::memcpy(field, bytes.data(), std::min<size_t>(bytes.size(), 128));
    return static_cast<uint16_t>(bytes.size());
}
// The explicit length keeps zero bytes inside the value, which a conversion from a C string would
// cut at.
inline std::string bytes(const unsigned char* field, uint16_t length) {
    return std::string(reinterpret_cast<const char*>(field), length);
}

inline ZRFMgrPrePostFixCntlInfo affix(const std::string& name, const std::string& literal, const std::string& value,
                                      int32_t place, uint16_t textInd = 0, uint16_t dataType = 0) {
    auto r = blank<ZRFMgrPrePostFixCntlInfo>();
    put(r.cntlName, name);
    put(r.litrlName, literal);
    r.valueLen = put(r.value, value);
    r.litrlDataType = dataType;
    r.valueTextInd = textInd;
    r.place = place;
    return r;
}

inline ZRFMgrDefaultCntlInfo deflt(const std::string& name, const std::string& literal, const std::string& value,
                                   uint16_t textInd = 0, uint16_t dataType = 0) {
    auto r = blank<ZRFMgrDefaultCntlInfo>();
    put(r.cntlName, name);
    put(r.litrlName, literal);
    r.valueLen = put(r.value, value);
    r.litrlDataType = dataType;
    r.valueTextInd = textInd;
    return r;
}

inline ZRFMgrTrimCntlInfo trim(const std::string& name, const std::string& literal, const std::string& value,
                               int32_t how) {
    auto r = blank<ZRFMgrTrimCntlInfo>();
    put(r.cntlName, name);
    put(r.trimCharLitrlName, literal);
    r.trimCharLen = put(r.trimChar, value);
    r.trim = how;
    return r;
}

inline ZRFMgrLengthCntlInfo length(const std::string& name, const std::string& pad, const std::string& value,
                                   int32_t dataLen) {
    auto r = blank<ZRFMgrLengthCntlInfo>();
    put(r.cntlName, name);
    put(r.padLitrlName, pad);
    r.padValueLen = put(r.padValue, value);
    r.dataLen = dataLen;
    return r;
}

// Without pad and value the pad name stays empty and the pad length is 0.
inline ZRFMgrSubStringCntlInfo substring(const std::string& name, uint16_t start, uint16_t len,
                                         const std::string& pad = "", const std::string& value = "") {
    auto r = blank<ZRFMgrSubStringCntlInfo>();
    put(r.cntlName, name);
    r.start = start;
    r.len = len;
    put(r.padLitrlName, pad);
    r.padValueLen = put(r.padValue, value);
    return r;
}

inline ZRFMgrSubstituteCntlInfo substitute(const std::string& name, const std::string& inName,
                                           const std::string& in, const std::string& outName,
                                           const std::string& out, int16_t outType = 0) {
    auto r = blank<ZRFMgrSubstituteCntlInfo>();
    put(r.cntlName, name);
    put(r.inputLitrlName, inName);
    r.inputValueLen = put(r.inputValue, in);
    put(r.outputLitrlName, outName);
    r.outputValueLen = put(r.outputValue, out);
    r.outputValueType = outType;
    return r;
}

// A master of field type 1 and data type 1 without tag, value or child.
inline ZRFMgrOutMstrCntlInfo master(const std::string& name, int16_t fieldType = 1) {
    auto r = blank<ZRFMgrOutMstrCntlInfo>();
    put(r.cntlName, name);
    r.fieldType = fieldType;
    r.dataType = 1;
    return r;
}

inline ZRFMgrMathExpCntlInfo math(const std::string& name, uint16_t precision = 0) {
    auto r = blank<ZRFMgrMathExpCntlInfo>();
    put(r.cntlName, name);
    r.decimalPrecision = precision;
    return r;
}

// Passes the size of the expression array itself, since the default of 121 is meant for name
// fields.
inline ZRFMgrMathExpCntlSegmentInfo piece(const std::string& text) {
    auto r = blank<ZRFMgrMathExpCntlSegmentInfo>();
    put(r.expression, text, sizeof r.expression);
    return r;
}

inline ZRFMgrUserExitCntlInfo userExit(const std::string& name, const std::string& routine) {
    auto r = blank<ZRFMgrUserExitCntlInfo>();
    put(r.cntlName, name);
    put(r.exitRoutine, routine);
    return r;
}

inline ZRFMgrCollectionCntlInfo collection(const std::string& name) {
    auto r = blank<ZRFMgrCollectionCntlInfo>();
    put(r.cntlName, name);
    return r;
}

inline ZRFMgrCntlInfo member(const std::string& name, ZRCntlType type) {
    auto r = blank<ZRFMgrCntlInfo>();
    put(r.cntlName, name);
    r.cntlType = type;
    return r;
}

}  // namespace cntlkit
