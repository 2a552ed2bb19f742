#pragma once

// The number lists in the texts of model files: numbers separated by white
// space, each token at most 19 characters, converted the way the C library's
// atof and atoi convert (leading junk-free prefix, otherwise 0).

#include <cstdint>
#include <vector>

namespace KST::Render {

constexpr int kMaxNumberToken = 19;

// Appends the numbers of text in complete groups of groupSize; an incomplete
// last group is dropped. Null text appends nothing. False (with out_values
// unchanged) when a token is longer than kMaxNumberToken.
bool ReadFloatGroups(const char* text, int groupSize, std::vector<float>* out_values);

// Appends the integers of text. Values beyond the int32 range saturate. False
// (with out_values unchanged) when a token is longer than kMaxNumberToken.
bool ReadIntegers(const char* text, std::vector<int32_t>* out_values);

}  // namespace KST::Render
