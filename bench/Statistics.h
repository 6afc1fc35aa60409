#pragma once

#include <algorithm>
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace tundrex {

inline double mean(const std::vector<double>& values) {
    double total = 0;
    for (double value : values)
        total += value;
    return values.empty() ? 0 : total / static_cast<double>(values.size());
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The median of values with the quartiles around it, as the counters `name`, `name_q1` and
// `name_q3` (quartiles as for reportPairedRatios).
inline void reportMedianAndQuartiles(benchmark::State& state, const std::string& name,
                                     std::vector<double> values) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    const auto quantile = [&](double q) {
        const double at = q * static_cast<double>(values.size() - 1);
        const auto below = static_cast<std::size_t>(at);
        const std::size_t above = std::min(below + 1, values.size() - 1);
        return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
    };
    state.counters[name] = quantile(0.5);
    state.counters[name + "_q1"] = quantile(0.25);
    state.counters[name + "_q3"] = quantile(0.75);
}

// The noise rule of bench/README.md: a comparison made in alternating rounds is the median of
// the per-round ratios, with their interquartile range. Sets the counters `name` (the median),
// `name_q1` and `name_q3`.
inline void reportPairedRatios(benchmark::State& state, const std::string& name,
                               const std::vector<double>& mine, const std::vector<double>& theirs) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < mine.size() && i < theirs.size(); ++i)
        if (theirs[i] > 0) ratios.push_back(mine[i] / theirs[i]);
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    // Quartiles by linear interpolation between the closest ranks (Python's "inclusive").
    const auto quantile = [&](double q) {
        const double at = q * static_cast<double>(ratios.size() - 1);
        const auto below = static_cast<std::size_t>(at);
        const std::size_t above = std::min(below + 1, ratios.size() - 1);
        return ratios[below] + (ratios[above] - ratios[below]) * (at - static_cast<double>(below));
    };
    state.counters[name] = quantile(0.5);
    state.counters[name + "_q1"] = quantile(0.25);
    state.counters[name + "_q3"] = quantile(0.75);
}

} // namespace tundrex
