#pragma once

// Marks the classes and functions that the dosewire shared library exports. Everything else
// is compiled with hidden visibility and stays inside the library.
#if defined(_WIN32)
#if defined(DOSEWIRE_STATIC)
#define DOSEWIRE_API
#elif defined(DOSEWIRE_BUILDING)
#define DOSEWIRE_API __declspec(dllexport)
#else
#define DOSEWIRE_API __declspec(dllimport)
#endif
#else
#define DOSEWIRE_API __attribute__((visibility("default")))
#endif
