#pragma once

// What each save records among a clip's details beside its place, so that the clips under way
// can be listed without opening any of them. A name absent: not known (a record from before).
namespace tundrex::placedetail {

// The clip's title from its tags: a clip of several entries its album, one of one entry its
// title.
inline constexpr const char* kTitle = "title";
inline constexpr const char* kEntryCount = "entry_count";
// The length of the entry of the place, in milliseconds.
inline constexpr const char* kLengthMs = "length_ms";
// When the place was saved: UTC milliseconds since the epoch.
inline constexpr const char* kSavedAt = "saved_at";
// The title tag of the entry of the place, in a clip of several entries.
inline constexpr const char* kEntryTitle = "entry_title";

} // namespace tundrex::placedetail
