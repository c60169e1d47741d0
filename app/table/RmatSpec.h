#pragma once
// RmatSpec: the text form of a generated R-MAT table, "rmat:SCALE:EDGEFACTOR"
// or "rmat:SCALE:EDGEFACTOR:SEED", as --arcs and --communities take it.
//
// SCALE is 1..28 (2^SCALE vertices; at 28 an arc's two vertex numbers and
// its weight still share one 64-bit word, and every scattered identifier
// fits 32 bits), EDGEFACTOR is 1 or more with EDGEFACTOR * 2^SCALE draws at
// most 2^32, SEED a decimal from 0 to 2^64-1 (default 1). All numbers are
// plain decimals without sign or blanks. A name that does not start with
// "rmat:" is a file name; a file whose name does is reached as ./rmat:...

#include <QString>

#include <cstdint>
#include <string>

struct RmatSpec {
    static constexpr int MaxScale = 28;
    static constexpr uint64_t MaxDraws = uint64_t(1) << 32;

    int scale = 0;
    int edgeFactor = 0;
    uint64_t seed = 1;

    uint64_t draws() const { return (uint64_t(1) << scale) * uint64_t(edgeFactor); }
    bool operator==(const RmatSpec&) const = default;
};

// True when the name is meant as a generated table (it starts with "rmat:").
bool isRmatName(const std::string& name);

// Parses a name that isRmatName accepts; false when it is malformed or out
// of range.
bool parseRmatSpec(const std::string& name, RmatSpec* spec);

// The one-line usage error for a malformed name given to option (such as
// "--arcs").
QString rmatSpecError(const char* option, const std::string& name);
