#pragma once

// Both programs read disk images of a megabyte and more, kept for the run
// as a file's bytes and a disk model of thousands of sectors. On a virtual
// machine the first touch of each page of memory is dear, some microseconds
// of the host's work as well as the kernel's: the two thousand pages of a
// disk cost more than everything else of the viewer's start. So the heap is
// grown once, before any image is read, with room for a few disks, and
// where the kernel has huge pages it is asked for them there, one touch for
// two megabytes. Memory given back stays in the heap, so an image dropped
// and built again reuses pages already in place.
//
// Call it once, first thing in main. It changes nothing but speed: where
// the kernel has no huge pages, or a sanitizer keeps its own heap, the
// memory is the same memory, only touched page by page.
void prepareImageHeap();
