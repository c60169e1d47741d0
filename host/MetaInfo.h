#pragma once
// Column type of a row: a type code and a size (-1: the type's own size).
// The plug-in uses two codes: integer keys (unsigned 32-bit values held in
// 32-bit fields) and 64-bit doubles.
struct MetaInfo {
    static constexpr int Key = 75;
    static constexpr int Double = 70;

    MetaInfo() = default;
    MetaInfo(int typeCode, int size) : code(typeCode), size(size) {}

    int code = Key;
    int size = -1;
};
