// The device's screen as a picture: what SpringBoard, UIKit and the switch host show now, drawn at
// twice the point size. The drawing library is opened the first time a picture is asked for, so
// a device that never draws never loads it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device/screen/Scene.h"

namespace device {

// What the screen shows now.
screen::Scene currentScene();

// The scene as PNG bytes; nullopt with *error set when the drawing library cannot be loaded or
// cannot draw it.
std::optional<std::vector<unsigned char>> scenePng(const screen::Scene& scene, std::string* error);
// The current screen as PNG bytes; nullopt with *error set when the drawing library cannot be
// loaded or cannot draw.
std::optional<std::vector<unsigned char>> screenshotPng(std::string* error);
// The same, written to a file of this machine (not of the device root); false with *error set.
bool writeScreenshot(const std::filesystem::path& pngFile, std::string* error);

}  // namespace device
