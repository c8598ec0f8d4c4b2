#pragma once

#include "vault/errors.h"

// A failure of the application around the vault: its own files (the logo) or the desktop it runs on
// (the system clipboard).
class AppError : public vault::Error {
public:
    using vault::Error::Error;
};

// A prompt the user cancelled where its answer is needed: the action ends without writing.
class PromptCancelled : public AppError {
public:
    PromptCancelled() : AppError("a prompt was cancelled; nothing was changed") {}
};
