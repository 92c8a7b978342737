/* The run-length decoder's fast path.
 *
 * Entry conditions (BinRleDecode makes sure of them; nothing here checks
 * them again):
 *   - at least BIN_FAST_IN bytes of input from *in, and at least
 *     BIN_FAST_OUT bytes of room from *out to outEnd;
 *   - *in is the first byte of an item: nothing of an earlier item is
 *     held, and no run is waiting for room;
 *   - every byte from *out to outEnd may be written, and outEnd is within
 *     the surface as well as the room (the caller takes the nearer end).
 *
 * On return:
 *   - 1 when the end marker was taken, with *in just past it; else 0 with
 *     *in at the first byte of the next item, where fewer than BIN_FAST_IN
 *     bytes of input or fewer than BIN_FAST_OUT bytes of room are left;
 *   - *out past the decoded bytes. Bytes up to BIN_FAST_OVERRUN past it
 *     may have been written with anything; nothing further was.
 *
 * It takes whole items only and stays within those margins, so it needs
 * none of the decoder's state: a run cut by the end of the room, or an
 * item cut by the end of the input, is the careful path's (bin.cpp).
 *
 * Three forms, by what the processor has:
 *   - AVX-512BW (chosen at run time): the escapes of 64 input bytes are
 *     found in one comparison, and the items in them are taken from that
 *     mask, each literal stretch in one store of exactly its bytes;
 *   - SSE2 (every x86-64 processor, and the i686 build when the processor
 *     has it): 16 bytes of a literal stretch at a time, compared as they
 *     are copied;
 *   - 8-byte words, for any other processor.
 * Runs are filled with wide stores placed so that the count decides as few
 * branches as possible. Stores that go past an item's end are written over
 * by the next item.
 *
 * Most of the time goes to the items themselves, not their bytes: which of
 * a literal or a run comes next, and how long it is, are branches that
 * data of short mixed items defeats, and a form is as fast as it keeps
 * those few. (bench/decode.cpp measures each form on such data.) */
#include "codec/binfast.h"

#include <string.h>

#include "codec/bin.h"

#if defined(__x86_64__) || defined(__i386__)
#define BIN_HAVE_SSE2 1
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && !defined(BIN_NO_AVX512)
#define BIN_HAVE_AVX512 1
#include <immintrin.h>
#endif

/* ---- Eight bytes at a time, for any processor ---- */

#define WORD_BYTES 8
#define RUN_STEP 32 /* bytes a run stores per step */

static const uint64_t ALL_ONES = 0x0101010101010101ull;
static const uint64_t ALL_HIGH = 0x8080808080808080ull;

static uint64_t LoadWord(const uint8_t *p)
{
    uint64_t word;
    memcpy(&word, p, sizeof(word));
    return word;
}

static void StoreWord(uint8_t *p, uint64_t word)
{
    memcpy(p, &word, sizeof(word));
}

/* The high bit of every escape byte's lane. Lanes above the first escape
 * may be marked wrongly, the first one never is. */
static uint64_t EscapeLanes(uint64_t word)
{
    uint64_t flipped = ~word;
    return (flipped - ALL_ONES) & ~flipped & ALL_HIGH;
}

/* Bytes before the first escape of the word loaded from p (lanes != 0). */
static size_t BytesBeforeEscape(const uint8_t *p, uint64_t lanes)
{
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    (void)p;
    return (size_t)__builtin_ctzll(lanes) / 8;
#else
    size_t n = 0;

    (void)lanes;
    while (p[n] != BIN_RLE_ESCAPE)
        n++;
    return n;
#endif
}

static int FastWords(const uint8_t **inOut, const uint8_t *inEnd, uint8_t **outOut, uint8_t *outEnd)
{
    const uint8_t *in = *inOut;
    uint8_t *out = *outOut;
    const uint8_t *inLimit = inEnd - BIN_FAST_IN;
    uint8_t *outLimit = outEnd - BIN_FAST_OUT;
    int ended = 0;

    while (in <= inLimit && out <= outLimit) {
        uint64_t value;
        size_t count;
        size_t i;

        if (*in != BIN_RLE_ESCAPE) {
            /* A stretch of literals, two words a step; the bytes from the
             * escape on are written over by the next item. */
            for (;;) {
                uint64_t first = LoadWord(in);
                uint64_t second = LoadWord(in + WORD_BYTES);
                uint64_t lanes1 = EscapeLanes(first);
                uint64_t lanes2 = EscapeLanes(second);

                StoreWord(out, first);
                StoreWord(out + WORD_BYTES, second);
                if ((lanes1 | lanes2) != 0) {
                    size_t n;
                    if (lanes1 != 0)
                        n = BytesBeforeEscape(in, lanes1);
                    else
                        n = WORD_BYTES + BytesBeforeEscape(in + WORD_BYTES, lanes2);
                    in += n;
                    out += n;
                    break;
                }
                in += 2 * WORD_BYTES;
                out += 2 * WORD_BYTES;
                if (in > inLimit || out > outLimit)
                    break;
            }
            continue;
        }
        if (in[1] == BIN_RLE_ESCAPE) {
            in += 2;
            ended = 1;
            break;
        }
        value = in[1] * ALL_ONES;
        count = in[2];
        in += 3;
        for (i = 0; i < count; i += RUN_STEP) {
            StoreWord(out + i, value);
            StoreWord(out + i + WORD_BYTES, value);
            StoreWord(out + i + 2 * WORD_BYTES, value);
            StoreWord(out + i + 3 * WORD_BYTES, value);
        }
        out += count;
    }
    *inOut = in;
    *outOut = out;
    return ended;
}

/* ---- Sixteen bytes at a time with SSE2 ---- */

#ifdef BIN_HAVE_SSE2

#define SSE2_TARGET __attribute__((target("sse2")))

SSE2_TARGET static inline void Fill16(uint8_t *out, __m128i value)
{
    _mm_storeu_si128((__m128i *)out, value);
}

SSE2_TARGET static int FastSse2(const uint8_t **inOut, const uint8_t *inEnd, uint8_t **outOut,
                                uint8_t *outEnd)
{
    const __m128i escape = _mm_set1_epi8((char)BIN_RLE_ESCAPE);
    const uint8_t *in = *inOut;
    uint8_t *out = *outOut;
    const uint8_t *inLimit = inEnd - BIN_FAST_IN;
    uint8_t *outLimit = outEnd - BIN_FAST_OUT;
    int ended = 0;

    while (in <= inLimit && out <= outLimit) {
        if (*in != BIN_RLE_ESCAPE) {
            for (;;) {
                __m128i bytes = _mm_loadu_si128((const __m128i *)in);
                unsigned lanes = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, escape));
                _mm_storeu_si128((__m128i *)out, bytes);
                if (lanes != 0) {
                    size_t n = (size_t)__builtin_ctz(lanes);
                    in += n;
                    out += n;
                    break;
                }
                in += 16;
                out += 16;
                if (in > inLimit || out > outLimit)
                    break;
            }
            continue;
        }
        if (in[1] == BIN_RLE_ESCAPE) {
            in += 2;
            ended = 1;
            break;
        }
        {
            /* Stores of 16 bytes, the k-th at 16k or ending at the run's
             * end, whichever is lower: four up to 64 bytes, all sixteen
             * beyond, so that the count decides one branch. */
            __m128i value = _mm_set1_epi8((char)in[1]);
            size_t count = in[2];
            size_t last = (count > 16 ? count : 16) - 16;
            size_t i;
            in += 3;
            Fill16(out, value);
            Fill16(out + (last < 16 ? last : 16), value);
            Fill16(out + (last < 32 ? last : 32), value);
            Fill16(out + (last < 48 ? last : 48), value);
            if (count > 64)
                for (i = 64; i < 256; i += 16)
                    Fill16(out + (last < i ? last : i), value);
            out += count;
        }
    }
    *inOut = in;
    *outOut = out;
    return ended;
}

/* The i686 build runs on processors without SSE2 as well. */
static int HaveSse2(void)
{
#ifdef __x86_64__
    return 1;
#else
    static int known = -1;
    if (known < 0) {
        __builtin_cpu_init();
        known = __builtin_cpu_supports("sse2") ? 1 : 0;
    }
    return known;
#endif
}

#endif /* BIN_HAVE_SSE2 */

/* ---- Sixty-four bytes at a time with AVX-512BW ---- */

#ifdef BIN_HAVE_AVX512

#define AVX512_TARGET __attribute__((target("avx512f,avx512bw,bmi,bmi2")))

/* The first count bytes, count from 0 to 64 and beyond (all 64). */
AVX512_TARGET static inline __mmask64 FirstBytes(size_t count)
{
    return (__mmask64)_bzhi_u64(~0ull, (unsigned)(count < 64 ? count : 64));
}

/* The escapes of a block of 64 input bytes are found at once, and the
 * items in it are taken from that mask: the next item's place is a shift
 * and a count of zeros away, not a new comparison, which is what data of
 * short mixed items is made of. A literal stretch up to the next escape
 * goes out in one store of exactly its bytes (at least one, since a store
 * of none can cost an assist of hundreds of cycles where its page has not
 * been touched yet; the next item writes over it). */
AVX512_TARGET static int FastAvx512(const uint8_t **inOut, const uint8_t *inEnd, uint8_t **outOut,
                                    uint8_t *outEnd)
{
    const __m512i escape = _mm512_set1_epi8((char)BIN_RLE_ESCAPE);
    const uint8_t *in = *inOut;
    uint8_t *out = *outOut;
    const uint8_t *inLimit = inEnd - BIN_FAST_IN;
    uint8_t *outLimit = outEnd - BIN_FAST_OUT;
    int ended = 0;

    while (in <= inLimit && out <= outLimit) {
        const uint8_t *block = in;
        uint64_t mask = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512((const void *)block), escape);

        /* The items that start inside the block: each reads at most 64
         * bytes past the block's end. */
        for (;;) {
            uint64_t rest = mask >> (size_t)(in - block);
            size_t length;
            size_t count;

            if (rest == 0) {
                /* Literals up to the block's end, and maybe beyond. */
                length = 64 - (size_t)(in - block);
                _mm512_mask_storeu_epi8(out, FirstBytes(length),
                                        _mm512_loadu_si512((const void *)in));
                in += length;
                out += length;
                break;
            }
            length = (size_t)_tzcnt_u64(rest);
            _mm512_mask_storeu_epi8(out, FirstBytes(length > 0 ? length : 1),
                                    _mm512_loadu_si512((const void *)in));
            in += length;
            out += length;

            /* in is at an escape. */
            if (in[1] == BIN_RLE_ESCAPE) {
                in += 2;
                ended = 1;
                goto done;
            }
            {
                /* Stores of 32 bytes, the k-th at 32k or ending at the
                 * run's end, whichever is lower: two up to 64 bytes, all
                 * eight beyond, so that the count decides one branch. A
                 * run of none (which encoders do not write) stores nothing,
                 * or its 32 bytes would pass the output by more than 31. */
                __m256i value = _mm256_set1_epi8((char)in[1]);
                size_t last;
                size_t k;
                count = in[2];
                last = (count > 32 ? count : 32) - 32;
                if (count != 0) {
                    _mm256_storeu_si256((__m256i *)out, value);
                    _mm256_storeu_si256((__m256i *)(out + (last < 32 ? last : 32)), value);
                }
                if (count > 64)
                    for (k = 64; k < 256; k += 32)
                        _mm256_storeu_si256((__m256i *)(out + (last < k ? last : k)), value);
            }
            in += 3;
            out += count;
            if (in >= block + 64 || out > outLimit)
                break;
        }
    }
done:
    *inOut = in;
    *outOut = out;
    return ended;
}

static int HaveAvx512(void)
{
    static int known = -1;
    if (known < 0) {
        __builtin_cpu_init();
        known = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi2") ? 1 : 0;
    }
    return known;
}

#endif /* BIN_HAVE_AVX512 */

int binFastForm = BIN_FAST_WIDEST;

int BinRleFast(const uint8_t **in, const uint8_t *inEnd, uint8_t **out, uint8_t *outEnd)
{
#ifdef BIN_HAVE_AVX512
    if (binFastForm == BIN_FAST_WIDEST && HaveAvx512())
        return FastAvx512(in, inEnd, out, outEnd);
#endif
#ifdef BIN_HAVE_SSE2
    if (binFastForm <= BIN_FAST_SSE2 && HaveSse2())
        return FastSse2(in, inEnd, out, outEnd);
#endif
    return FastWords(in, inEnd, out, outEnd);
}
