#pragma once

// Level of one cross-check of the data set: None switches it off, Warning
// logs a failure and goes on, Error stops the import. Any other value acts
// as Error.
enum class ValidationLevel : int { None = 0, Warning = 1, Error = 2 };
