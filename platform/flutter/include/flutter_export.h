// Export marker of the Flutter embedding's C API.
#pragma once

#ifndef FLUTTER_EXPORT
#ifdef _WIN32
#ifdef FLUTTER_DESKTOP_LIBRARY
#define FLUTTER_EXPORT __declspec(dllexport)
#else
#define FLUTTER_EXPORT __declspec(dllimport)
#endif
#else
#define FLUTTER_EXPORT __attribute__((visibility("default")))
#endif
#endif

// Plugin headers mark their registration export with __declspec(dllexport); on this machine
// that becomes an ELF export, so the plugin sources stay as they are on Windows.
#if !defined(_WIN32) && !defined(__declspec)
#define __declspec(spec) WINSIM_DECLSPEC_##spec
#define WINSIM_DECLSPEC_dllexport __attribute__((visibility("default")))
#define WINSIM_DECLSPEC_dllimport
#endif
