#pragma once

#include <boost/filesystem/path.hpp>

namespace testsupport {

// Writes a small maker's catalogue below `folder`, laid out as the web site serves it: the release index
// "files/releases/index.json" and every package it names, "files/releases/<package>". Served by the test HTTP
// server it stands in for the maker's web site; zipped flat (the files of "files/releases") it is an offline
// payload.
//
// Releases: 1.1.0 and 1.2.0 (the newest regular one), and the preview 1.3.0.
// Products of 1.2.0 (id, display name, file name: formats):
//   "core", "Tessarine", "Tessarine": the shared runtime
//   "brightverb", "Bright Verb", "BrightVerb": AU, VST2, VST3 and AAX, factory presets with Audio Unit presets,
//                                              and the additional files "impulses" (package "Impulses-1.zip")
//   "tapedelay", "Tape Delay", "TapeDelay": VST3 and AU
//   "warmstrings", "Warm Strings", "WarmStrings": a content pack
// A product's package is "<file name>-<version>.zip" ("BrightVerb-1.2.0.zip"); it holds one bundle per format,
// "<file name>.<format key>/Contents/Info.plist" (with the release's version) and "Contents/MacOS/<file name>".
// Factory presets come in "<file name>-Presets-<version>.zip".
void writeDemoCatalogue(const boost::filesystem::path& folder);

} // namespace testsupport
