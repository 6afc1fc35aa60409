#pragma once

#include <QString>
#include <string>
#include <utility>
#include <vector>

struct mpv_handle;

namespace tundrex {

struct MpvLibrary;

using EngineOption = std::pair<std::string, std::string>; // name, value

// "name=value,name=value"; a piece without "=" continues the previous value, so that
// "ao=pulse,null,vo=null" sets ao to "pulse,null". A leading piece without "=" is a flag.
std::vector<EngineOption> parseEngineOptions(const QString& options);

// The options an engine starts with: the defaults, then `environment`'s (the text of
// TUNDREX_MPV_OPTIONS), then `extra`'s; later ones win.
std::vector<EngineOption> engineOptions(const QString& environment, const QString& extra);

// Creates an engine of `mpv`, sets `options` and initialises it; nullptr when that fails. Safe on
// any thread while the numeric locale is "C" (mpv refuses to start under one with a decimal
// comma).
mpv_handle* startEngine(const MpvLibrary& mpv, const std::vector<EngineOption>& options);

} // namespace tundrex
