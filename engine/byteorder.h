// Little-endian integers: the byte order of every file the system reads
// and writes (record file headers, index pages, the data records, the
// import's work files).
//
// GetLe32/PutLe32 and GetLe16/PutLe16 read and write an integer at a byte
// address.  Le32 and Le16 are fields kept in file order inside the record
// structs (dataset/records.h), read with Get32/Get16 and written with
// Set32/Set16, so that a struct is a record exactly as stored.
#pragma once

#include <cstdint>

inline int32_t GetLe32(const uint8_t* p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

inline void PutLe32(uint8_t* p, int32_t v) {
    uint32_t u = (uint32_t)v;
    p[0] = (uint8_t)u;
    p[1] = (uint8_t)(u >> 8);
    p[2] = (uint8_t)(u >> 16);
    p[3] = (uint8_t)(u >> 24);
}

inline int16_t GetLe16(const uint8_t* p) { return (int16_t)(p[0] | p[1] << 8); }

inline void PutLe16(uint8_t* p, int16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)((uint16_t)v >> 8);
}

struct Le16 { uint8_t b[2]; };
struct Le32 { uint8_t b[4]; };

inline int32_t Get32(const Le32& v) { return GetLe32(v.b); }
inline void Set32(Le32& v, int32_t x) { PutLe32(v.b, x); }
inline int16_t Get16(const Le16& v) { return GetLe16(v.b); }
inline void Set16(Le16& v, int16_t x) { PutLe16(v.b, x); }
