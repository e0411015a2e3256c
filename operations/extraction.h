// Copying entries out of the archive into files on disk.
#pragma once

#include <string>
#include <string_view>

// The path an entry's file name takes in folder: exactly one '/' between them. False when the
// name cannot be written as one file directly inside the folder (it is empty, ".", "..", or holds
// a '/') or the path would not fit 255 characters; path then holds the text for the message.
bool OutputPathFor(std::string_view folder, std::string_view fileName, std::string& path);
