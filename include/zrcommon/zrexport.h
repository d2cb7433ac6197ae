#pragma once
// Symbols are hidden by default; each library marks what it exports with its own macro,
// defined in terms of this one.
#define ZR_EXPORT __attribute__((visibility("default")))
#define ZR_STDCALL
