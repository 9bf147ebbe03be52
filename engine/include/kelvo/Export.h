#pragma once

// Symbols of the KelvoSync shared library that hosts may use.
#define KELVO_API __attribute__((visibility("default")))
