/*
 * Defines the video memory pointers, null until the memory is mapped.
 */
#include "recorder/board/video_memory.h"

uint8_t *pOrgMMData = nullptr;
uint8_t *pOrgVData = nullptr;
uint8_t *pFBuffer = nullptr;
