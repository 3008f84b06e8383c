// Fixed-layout binary records: little-endian field helpers, and records
// described once as a table of offset, width and member that both encoding
// and decoding walk. Used by the profile files and the PCBoard records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

// ---------------------------------------------------------------------------
// Fields. Text is blank-padded to its width and cut when longer; integers
// and doubles are little-endian.

void PutText(uint8_t* out, size_t width, const std::string& text);
// The full width, trailing blanks included.
std::string GetText(const uint8_t* in, size_t width);
void PutInt16(uint8_t* out, int16_t value);
int16_t GetInt16(const uint8_t* in);
void PutInt32(uint8_t* out, int32_t value);
int32_t GetInt32(const uint8_t* in);
void PutDouble(uint8_t* out, double value);  // IEEE 754, 8 bytes
double GetDouble(const uint8_t* in);

// ---------------------------------------------------------------------------
// Record tables.

template <class Record>
struct BinaryField {
  size_t offset;
  size_t width;  // of one value; an array member repeats it count times
  size_t count;
  void (*put)(const Record&, uint8_t* at, size_t width);
  void (*get)(Record&, const uint8_t* at, size_t width);
};

namespace binary_detail {

template <class T>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Record = R;
  using Type = T;
};

inline void Put(uint8_t* at, size_t width, const std::string& v) { PutText(at, width, v); }
inline void Put(uint8_t* at, size_t, int16_t v) { PutInt16(at, v); }
inline void Put(uint8_t* at, size_t, int32_t v) { PutInt32(at, v); }
inline void Put(uint8_t* at, size_t, double v) { PutDouble(at, v); }
template <class T, size_t N>
void Put(uint8_t* at, size_t width, const std::array<T, N>& values) {
  for (size_t i = 0; i < N; ++i) Put(at + i * width, width, values[i]);
}

// Into the string as it is: a record decoded over one read before reuses its
// buffers (a QuickScan page is twelve records of some forty texts each).
inline void Get(const uint8_t* at, size_t width, std::string& v) {
  v.assign(reinterpret_cast<const char*>(at), width);
}
inline void Get(const uint8_t* at, size_t, int16_t& v) { v = GetInt16(at); }
inline void Get(const uint8_t* at, size_t, int32_t& v) { v = GetInt32(at); }
inline void Get(const uint8_t* at, size_t, double& v) { v = GetDouble(at); }
template <class T, size_t N>
void Get(const uint8_t* at, size_t width, std::array<T, N>& values) {
  for (size_t i = 0; i < N; ++i) Get(at + i * width, width, values[i]);
}

template <class T>
struct Count {
  static constexpr size_t value = 1;
  using Element = T;
};
template <class T, size_t N>
struct Count<std::array<T, N>> {
  static constexpr size_t value = N;
  using Element = T;
};

// Bytes of one value: numbers their own size, text 0 (the table says).
template <class T>
constexpr size_t NaturalWidth() {
  using E = typename Count<T>::Element;
  return std::is_same_v<E, std::string> ? 0 : sizeof(E);
}

}  // namespace binary_detail

// One member at an offset; text (and each text of an array) takes `width`
// bytes, numbers their own size.
template <auto Member>
constexpr auto Field(size_t offset, size_t width = 0) {
  using M = binary_detail::MemberOf<decltype(Member)>;
  using Record = typename M::Record;
  using Type = typename M::Type;
  constexpr size_t natural = binary_detail::NaturalWidth<Type>();
  return BinaryField<Record>{
      offset,
      natural != 0 ? natural : width,
      binary_detail::Count<Type>::value,
      [](const Record& r, uint8_t* at, size_t w) { binary_detail::Put(at, w, r.*Member); },
      [](Record& r, const uint8_t* at, size_t w) { binary_detail::Get(at, w, r.*Member); },
  };
}

// The size a table covers: where its last field ends.
template <class Record>
constexpr size_t TableEnd(std::span<const BinaryField<Record>> table) {
  size_t end = 0;
  for (const auto& f : table) end = f.offset + f.width * f.count > end ? f.offset + f.width * f.count : end;
  return end;
}

// True when the fields follow one another without gap or overlap from 0.
template <class Record>
constexpr bool TableIsContiguous(std::span<const BinaryField<Record>> table) {
  size_t at = 0;
  for (const auto& f : table) {
    if (f.offset != at) return false;
    at += f.width * f.count;
  }
  return true;
}

template <class Record>
void EncodeRecord(std::span<const BinaryField<Record>> table, const Record& record, uint8_t* out) {
  for (const auto& f : table) f.put(record, out + f.offset, f.width);
}

template <class Record>
void DecodeRecord(std::span<const BinaryField<Record>> table, const uint8_t* in, Record& record) {
  for (const auto& f : table) f.get(record, in + f.offset, f.width);
}
