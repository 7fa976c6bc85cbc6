#pragma once

// The VST2 bank-chunk layout, and nothing else of the VST2 interface: JUCE's VST3 wrapper frames
// the processor state in an fxBank chunk ("CcnK"/"FBCh") so that hosts can swap a VST2 build for
// this VST3 one and keep their saved projects. The layout is public and fixed: big-endian 32-bit
// fields, the opaque chunk starting at byte 160.
//
// JUCE includes this file inside its own `namespace Vst2 { ... }`, after its own headers, so
// it must not include anything itself.

struct fxBank
{
    int chunkMagic; // "CcnK"
    int byteSize;   // size of the rest of the chunk, from fxMagic on
    int fxMagic;    // "FBCh": opaque chunk
    int version;
    int fxID; // plug-in unique id
    int fxVersion;
    int numPrograms;
    char future[128];

    union
    {
        struct
        {
            int size;      // byte count of chunk
            char chunk[8]; // variable length: the state follows
        } data;
    } content;
};

static_assert(sizeof(int) == 4, "fxBank fields are 32 bits");
static_assert(__builtin_offsetof(fxBank, content) == 156, "fxBank chunk size sits at byte 156");
static_assert(sizeof(fxBank) >= 160, "JUCE writes the first 160 bytes of an fxBank");
