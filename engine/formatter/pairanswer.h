#pragma once
// An answer worked out for one pair of input and output (the input field's control and encoding, the
// output encoding and what else the answer reads), kept with the pair it was worked out for: the next
// message of the same pair reads it instead of working it out again. Encoding contexts are interned,
// so the same pointer is the same encoding.
#include <cstdint>

#include "utik21/i18n.h"

struct EncodingPair {
    const void* inputControl = nullptr;
    const QORV::UTIK::I18NEncodingContext* from = nullptr;
    const QORV::UTIK::I18NEncodingContext* to = nullptr;
    const QORV::UTIK::I18NEncodingContext* other = nullptr;  // the client's or the default encoding
    int32_t type = 0;                                        // the output data type, where it matters

    bool operator==(const EncodingPair& p) const {
        return inputControl == p.inputControl && from == p.from && to == p.to && other == p.other && type == p.type;
    }
};

template <typename Answer>
struct KeptAnswer {
    EncodingPair pair;
    Answer answer{};  // what a blank pair holds: the answer that decides nothing

    bool Holds(const EncodingPair& p) const { return pair == p; }
    void Keep(const EncodingPair& p, Answer a) {
        pair = p;
        answer = a;
    }
};
