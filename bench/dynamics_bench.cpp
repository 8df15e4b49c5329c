// The dynamics mode's frame with its largest object count (101, at the
// largest size that allows it): the physics (collisions, the fixed step, the
// per-object corrections) and the whole frame with drawing. Each is also
// given as a multiple of a floor measured in the same run ("xFloor"): one
// dWorldStep of 101 free bodies, which no frame can undercut.
#include "modes/dynamics_mode.h"

#include "platform/headless_gl.h"
#include "platform/platform.h"
#include "scene/scene.h"
#include "tests/support/mode_scenes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <iostream>

namespace {

constexpr int objectCount = 101;

// A scene of three box sizes under camera 0 and a mode with 101 objects,
// run for a while so that the objects have spread out and collide as they
// do in a running saver.
struct Saver {
  explicit Saver(uint32_t type) {
    resetRand15();
    setClock(1000);
    addLookingCamera(45, 1, 20);
    addBoxModel(2);
    addBoxModel(1.5f);
    addBoxModel(1);
    setBackground(0, 0, 0.3f);
    buildDrawableNodes();
    mode.objects = 1;
    mode.size = 0.5f;
    mode.type = type;
    mode.initialise();
    for (int frame = 0; frame < 200; ++frame) mode.run();
  }
  ~Saver() { mode.finalise(); }

  HeadlessGl gl{320, 240};
  ScreenSaver_Dynamics mode;
};

// 101 bodies that touch nothing, in a world with the mode's settings.
struct FreeBodies {
  FreeBodies() {
    dInitODE2(0);
    world = dWorldCreate();
    dWorldSetCFM(world, 0.00001);
    dMass mass;
    dMassSetBox(&mass, 5, 0.5, 0.5, 0.5);
    for (int i = 0; i < objectCount; ++i) {
      dBodyID body = dBodyCreate(world);
      dBodySetMass(body, &mass);
      dBodySetPosition(body, i, 0, 0);
      dBodySetLinearVel(body, 0, 0.3, 0);
    }
  }
  ~FreeBodies() { dWorldDestroy(world); }
  dWorldID world;
};

double threadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Processor seconds of one floor step, measured once per run.
double floorSeconds() {
  static const double seconds = [] {
    FreeBodies bodies;
    for (int i = 0; i < 200; ++i) dWorldStep(bodies.world, 0.05);
    constexpr int steps = 5000;
    double start = threadSeconds();
    for (int i = 0; i < steps; ++i) dWorldStep(bodies.world, 0.05);
    return (threadSeconds() - start) / steps;
  }();
  return seconds;
}

// Time per iteration over the floor's: a rate over processor time, inverted.
void reportFloorRatio(benchmark::State& state) {
  state.counters["xFloor"] = benchmark::Counter(double(state.iterations()) * floorSeconds(),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void freeBodiesStep(benchmark::State& state) {
  FreeBodies bodies;
  for (auto _ : state) dWorldStep(bodies.world, 0.05);
  reportFloorRatio(state);
}
BENCHMARK(freeBodiesStep)->Unit(benchmark::kMicrosecond);

void physicsFrame(benchmark::State& state) {
  Saver saver(uint32_t(state.range(0)));
  uint64_t contacts = 0;
  for (auto _ : state) {
    advanceDynamicsTo(saver.mode, saver.mode.stepsTaken + 1);
    contacts += saver.mode.contactsThisStep;
  }
  state.counters["contacts"] = benchmark::Counter(double(contacts), benchmark::Counter::kAvgIterations);
  reportFloorRatio(state);
  state.SetLabel(state.range(0) ? "Tumbling" : "Bouncing");
}
BENCHMARK(physicsFrame)->Arg(ScreenSaver_Dynamics::Bouncing)->Arg(ScreenSaver_Dynamics::Tumbling)
    ->Unit(benchmark::kMicrosecond);

void wholeFrame(benchmark::State& state) {
  Saver saver(uint32_t(state.range(0)));
  for (auto _ : state) {
    saver.mode.run();
    advanceClock(16);
  }
  reportFloorRatio(state);
  state.SetLabel(state.range(0) ? "Tumbling" : "Bouncing");
}
BENCHMARK(wholeFrame)->Arg(ScreenSaver_Dynamics::Bouncing)->Arg(ScreenSaver_Dynamics::Tumbling)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// The mode logs to standard output, so the results go to standard error.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
