// Bodies of the capture thread VIDEO and the G-sensor thread GIO as the record-mode thread
// starts them. video.cpp and gio.cpp define the real ones; pending_tasks.cpp holds minimal
// bodies until those modules are part of the build (remove it when they are).
#pragma once

void *video_task(void *arg);
void *gio_task(void *arg);
