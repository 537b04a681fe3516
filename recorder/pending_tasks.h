// Body of the G-sensor thread GIO as the record-mode thread starts it. gio.cpp defines the
// real one; pending_tasks.cpp holds a minimal body until then (remove it when it lands).
#pragma once

void *gio_task(void *arg);
