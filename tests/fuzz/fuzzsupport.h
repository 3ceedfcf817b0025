#pragma once

// What every fuzz target shares: a broken invariant stops the run (libFuzzer keeps the input that
// broke it), and the program's own noise (log lines, Qt warnings) stays out of the fuzzer's output.
//
// Each target is one LLVMFuzzerTestOneInput; fuzzsupport.cpp gives them all the same
// LLVMFuzzerInitialize, which makes the QCoreApplication that some Qt classes want.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace Fuzz {

// Prints the invariant that broke and aborts: a finding.
[[noreturn]] void broken(const char *condition, const char *file, int line);

// The fuzz bytes after the first `skip` of them.
inline QByteArrayView rest(const uint8_t *data, size_t size, size_t skip = 1)
{
    if (size <= skip)
        return QByteArrayView();
    return QByteArrayView(reinterpret_cast<const char *>(data) + skip, qsizetype(size - skip));
}

// A target of several readers: the first byte picks one (modulo their number), the rest is its input.
using Reader = void (*)(QByteArrayView input);
inline int dispatch(const uint8_t *data, size_t size, std::initializer_list<Reader> readers)
{
    if (size > 0)
        readers.begin()[data[0] % readers.size()](rest(data, size));
    return 0;
}

// A text of at most `most` bytes off the provider, as UTF-8 (invalid bytes become U+FFFD).
inline QString text(FuzzedDataProvider &in, size_t most)
{
    const std::string s = in.ConsumeRandomLengthString(most);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Raw bytes of at most `most` off the provider.
inline QByteArray bytes(FuzzedDataProvider &in, size_t most)
{
    const std::string s = in.ConsumeRandomLengthString(most);
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace Fuzz

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            Fuzz::broken(#condition, __FILE__, __LINE__);                                                              \
    } while (0)
