#pragma once

#include <functional>

namespace orvik::online
{

// The one background job slot of the module, shared by every plug-in instance.
// Any thread; the slot is guarded by the job mutex.
bool startJob (std::function<void()> work);
void stopAllJobs();

// Whether the slot's thread is still running its work.
bool isJobRunning();

// Each processor holds one use of the job slot for its lifetime; the last release stops the job.
void acquireOnlineJobs();
void releaseOnlineJobs();
int onlineJobUsers();

// One processor's use of the job slot; declared just before the state model so that the use is
// taken before the model is built and given back after it is destroyed.
struct JobUse
{
    JobUse() { acquireOnlineJobs(); }
    ~JobUse() { releaseOnlineJobs(); }
    JobUse (const JobUse&) = delete;
    JobUse& operator= (const JobUse&) = delete;
};

} // namespace orvik::online
