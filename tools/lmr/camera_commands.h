// The commands of 'lmr camera', made by group: connection and information
// (camera_info_commands.cpp), the picture store (camera_store_commands.cpp),
// transfers (camera_transfer_commands.cpp), settings
// (camera_settings_commands.cpp) and the gallery (camera_gallery_command.cpp).
#pragma once
#include <memory>

#include "camera_run.h"

namespace lmr_cli {

std::unique_ptr<Command> MakeStatusCommand();
std::unique_ptr<Command> MakeDetectCommand();
std::unique_ptr<Command> MakeListCommand();
std::unique_ptr<Command> MakeInfoCommand();

std::unique_ptr<Command> MakeTakeCommand();
std::unique_ptr<Command> MakeEraseCommand();
std::unique_ptr<Command> MakeEraseAllCommand();
std::unique_ptr<Command> MakeProtectCommand();

std::unique_ptr<Command> MakeGetCommand();
// get-all, or sync (get-all --new) when sync is true.
std::unique_ptr<Command> MakeGetAllCommand(bool sync);
std::unique_ptr<Command> MakeCaptureCommand();
std::unique_ptr<Command> MakePutCommand();

std::unique_ptr<Command> MakeLcdCommand();
std::unique_ptr<Command> MakeSettingsCommand();

std::unique_ptr<Command> MakeGalleryCommand();

}  // namespace lmr_cli
