#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tundrex::fuzzing {

// A broken invariant: says which, with the input's size, and aborts so that libFuzzer keeps the
// input as a crash artifact.
[[noreturn]] void Fail(const char* what, const char* file, int line);
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) ::tundrex::fuzzing::Fail(#condition, __FILE__, __LINE__);                \
    } while (0)

// A folder of this process's own, made at the first call (under $TMPDIR, else /dev/shm, else
// /tmp) and removed with its contents when the process ends normally.
const std::string& ScratchFolder();

// Replaces the file's content with the bytes; aborts when that fails, for a fuzzer that cannot
// write its input tests nothing.
void WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size);
void WriteWholeFile(const std::string& path, const std::string& bytes);
std::string ReadWholeFile(const std::string& path);

// Reads an input front to back; past its end every read gives zeros.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    std::size_t left() const { return m_size - m_at; }
    std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    template <typename T> T little() {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            value |= std::uint64_t{byte()} << (8 * i);
        T out;
        static_assert(sizeof(T) <= sizeof value);
        __builtin_memcpy(&out, &value, sizeof(T));
        return out;
    }
    std::string rest() {
        std::string out(reinterpret_cast<const char*>(m_data + m_at), left());
        m_at = m_size;
        return out;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

} // namespace tundrex::fuzzing
