/*
 * Lets a test install the task queue that zrb20::ownTaskQueue() returns.
 */
#pragma once
#include <memory>
#include "foundation/task_queue.h"
void tmpSetOwnTaskQueue(std::shared_ptr<ITaskQueue> q);
