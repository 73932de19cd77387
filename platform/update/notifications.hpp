#pragma once
// What the updater posts on the default notification centre (header only, so that the application can
// observe it without linking the updater).
namespace platform::update {

// An update is offered. User info: {"version": build, "displayVersion": text, "notes": text or null,
// "downloaded": Bool (the enclosure is in the cache and its signature checked), "shown": Bool (whether the
// standard user interface shows it, or leaves a gentle reminder to the application)}.
inline constexpr const char* kUpdaterDidOfferUpdateNotification = "UpdaterDidOfferUpdateNotification";

// A check the user asked for ended without an offer. User info: {"found": false}, with "error": text when
// it failed (the feed, or the download of the update it found).
inline constexpr const char* kUpdaterUserCheckNotification = "UpdaterUserCheckNotification";

}  // namespace platform::update
