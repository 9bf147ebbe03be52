#pragma once

// Symbols our shared libraries show the outside. Every library is built with
// hidden visibility; only what is marked KELVO_API is exported.
#ifndef KELVO_API
#define KELVO_API __attribute__((visibility("default")))
#endif
