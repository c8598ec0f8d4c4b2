#pragma once

#include <filesystem>
#include <string>

// Where the sync may work: the shared folder, and this vault's side of it in the data folder.
namespace folder_sync {

// The folder, made absolute. Refused (SyncError): a folder that is not there, one inside the data
// folder, and one holding the live vault or the vault key, which a sync tool would then copy too.
std::filesystem::path checked_sync_folder(const std::string& folder);

// The data folder, the database with its tables and the state folder, made where missing.
void prepare_vault();

}  // namespace folder_sync
