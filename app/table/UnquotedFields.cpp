#include "app/table/UnquotedFields.h"

#include <immintrin.h>

#include <cstdint>

namespace unquoted_fields {

namespace {

// The fields ended by the delimiters of a window at q (delims: one bit per
// delimiter byte, below the window's stop if it has one).
template <class Mask>
inline void takeFields(char* q, Mask delims, char*& f, size_t& k, size_t n, std::string_view* out)
{
    while (delims) {
        char* const at = q + __builtin_ctzll(uint64_t(delims));
        if (k < n)
            out[k] = std::string_view(f, size_t(at - f));
        ++k;
        f = at + 1;
        delims &= delims - 1;
    }
}

}  // namespace

__attribute__((target("avx2,bmi,bmi2"))) char* splitAvx2(char* p, char* e, char d, size_t n,
                                                          std::string_view* out, size_t& fields, char*& last)
{
    constexpr ptrdiff_t W = 32;
    const __m256i vd = _mm256_set1_epi8(d);
    const __m256i vn = _mm256_set1_epi8('\n');
    const __m256i vq = _mm256_set1_epi8('"');
    size_t k = 0;
    char* f = p;
    char* q = p;
    // A window [q, q + W) is loaded only when it ends at e + 1 at the latest.
    while (e - q >= W - 1) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        const uint32_t delims = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, vd)));
        const uint32_t ends =
            uint32_t(_mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(v, vn), _mm256_cmpeq_epi8(v, vq)))) &
            ~delims;
        if (ends) {
            // The delimiters before the first end (blsmsk: up to and with it).
            takeFields(q, delims & (ends ^ (ends - 1)), f, k, n, out);
            fields = k;
            last = f;
            return q + __builtin_ctz(ends);
        }
        takeFields(q, delims, f, k, n, out);
        q += W;
    }
    return continueUnquotedFieldsBytes(q, f, k, d, n, out, fields, last);
}

__attribute__((target("avx512f,avx512bw,bmi,bmi2"))) char* splitAvx512(char* p, char* e, char d, size_t n,
                                                                        std::string_view* out, size_t& fields,
                                                                        char*& last)
{
    constexpr ptrdiff_t W = 64;
    const __m512i vd = _mm512_set1_epi8(d);
    const __m512i vn = _mm512_set1_epi8('\n');
    const __m512i vq = _mm512_set1_epi8('"');
    size_t k = 0;
    char* f = p;
    char* q = p;
    while (e - q >= W - 1) {
        const __m512i v = _mm512_loadu_si512(q);
        const uint64_t delims = _mm512_cmpeq_epi8_mask(v, vd);
        const uint64_t ends = (_mm512_cmpeq_epi8_mask(v, vn) | _mm512_cmpeq_epi8_mask(v, vq)) & ~delims;
        if (ends) {
            takeFields(q, delims & (ends ^ (ends - 1)), f, k, n, out);
            fields = k;
            last = f;
            return q + __builtin_ctzll(ends);
        }
        takeFields(q, delims, f, k, n, out);
        q += W;
    }
    return continueUnquotedFieldsBytes(q, f, k, d, n, out, fields, last);
}

Form bestForm()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi") &&
        __builtin_cpu_supports("bmi2"))
        return Form::Avx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2"))
        return Form::Avx2;
    return Form::Bytes;
}

bool runs(Form form)
{
    switch (form) {
    case Form::Bytes:
        return true;
    case Form::Avx2:
        return bestForm() != Form::Bytes;
    case Form::Avx512:
        return bestForm() == Form::Avx512;
    }
    return false;
}

const Form kForm = bestForm();

}  // namespace unquoted_fields
