// read_ahead.h - reading the runs of primitive blocks of a big scene file on several threads.
//
// The main thread reads a file as it always does. In a big file, from the first primitive
// block (sphere, plane, polygon, ring, disc, cone, cylinder, triangle, patch, smooth_triangle)
// it meets on, the rest of the file is cut into regions of a few hundred kilobytes, each
// starting where a primitive block seems to start (a keyword after a blank or a '}' and
// before a '{'). Worker threads read the regions with the block readers themselves, each
// with its own lexer state, counts and record storage, and keep the elements they make
// aside, in batches of consecutive primitive blocks. Whatever else a region holds
// (surfaces, declarations, includes, settings, camera, lights, meshes) a worker only looks
// through, following comments, strings and braces, to the next primitive block.
//
// When the top-level keyword the main thread has just read starts a batch, the batch's
// elements join the scene at once, in the file's order, its counts are added and the
// reading moves past it. Everything between batches the main thread reads itself, in
// order, so every message comes where it always came. A region starts only where the
// main thread's own reading meets its first keyword, and a batch whose reading stopped on
// anything is read again by the main thread, which then stops, if at all, with exactly the
// report of a reading on one thread. A region no worker has started when the main thread
// gets there, the main thread reads itself.
//
// Surfaces: a worker makes the record of each surface block it looks through, and the
// batches after it point their elements at that record; the main thread fills it when it
// reads the block. A batch whose elements point at another surface than the one current
// when it joins the scene (the first of a region, after a surface block of an earlier one)
// is given the current one then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "parser/lexer.h"
#include "parser/reader.h"

namespace korvel {

// How many worker threads read regions: the reading's thread count when given, else every
// hardware thread. Reading draws no random numbers, so a scene that renders on one thread
// is still read on all of them. One means no worker: the main thread reads alone.
int readThreads(const ReadOptions& options);

// The reader of the primitive block whose keyword is `code`, or null (parser.cpp).
using BlockReader = void (*)(SceneFile&);
BlockReader primitiveReader(int code);

struct Plan;
class ReadPool;

// The reading ahead of one file, open at its start, for as long as it is read.
class ReadAhead {
public:
    // Nothing is read ahead (take() is always false) when the file is small, one thread
    // reads, or no ReadThreads lives for the file's reader.
    explicit ReadAhead(const SceneFile& file);
    // Forgets the regions not started, once the workers are done with those they read.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // To call with each top-level token `file` reads. When a batch read ahead starts at it
    // and was read without a fault, adds its elements and counts to the scene, moves `file`
    // past it and returns true; otherwise the caller reads the token's block itself.
    bool take(SceneFile& file) { return wanted_ && takeBatch(file); }
    // To call after the main thread has read the surface block whose keyword stood at `at`:
    // the record a worker made for it takes its values and becomes the current surface.
    void surfaceRead(std::uint64_t at);

private:
    bool takeBatch(SceneFile& file);
    void plan(const SceneFile& file, std::uint64_t at);

    Reader& reader_;      /**< the main thread's */
    bool wanted_ = false; /**< the file is to be read ahead */
    std::uint64_t size_ = 0;
    int workers_ = 0;
    std::unique_ptr<Plan> plan_;
};

// The worker threads of a reading live at most as long as this (the reading of one scene):
// started by the first file read ahead, ended when it ends. Their records join the arena of
// the reader's store.
class ReadThreads {
public:
    explicit ReadThreads(Reader& reader);
    ~ReadThreads();
    ReadThreads(const ReadThreads&) = delete;
    ReadThreads& operator=(const ReadThreads&) = delete;

    // The pool, started with `workers` threads if need be; null when threads cannot be started.
    ReadPool* start(int workers);
    ReadPool* pool() const { return pool_.get(); }

private:
    Reader& reader_;
    std::unique_ptr<ReadPool> pool_;
};

} // namespace korvel
