// The maths whose results land in a package (the packer's cameras and
// lights, synth's shapes and pictures). The C libraries of Linux and Windows
// round float sines, arctangents and powers differently in the last bit, so a
// scene packed on each would differ; both compute these in double and round
// once to float, which gives the same float on both.
#pragma once

#include <cmath>

inline float sinOf(float x) { return float(std::sin(double(x))); }
inline float cosOf(float x) { return float(std::cos(double(x))); }
inline float tanOf(float x) { return float(std::tan(double(x))); }
inline float atanOf(float x) { return float(std::atan(double(x))); }
inline float atan2Of(float y, float x) { return float(std::atan2(double(y), double(x))); }
inline float asinOf(float x) { return float(std::asin(double(x))); }
inline float acosOf(float x) { return float(std::acos(double(x))); }
inline float powOf(float x, float y) { return float(std::pow(double(x), double(y))); }
inline float hypotOf(float x, float y) { return float(std::hypot(double(x), double(y))); }
