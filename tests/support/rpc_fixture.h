#pragma once

#include <gtest/gtest.h>

#include "app/app_context.h"
#include "app/dispatcher.h"
#include "app/page_bridge.h"
#include "app/updater.h"
#include "app/worker.h"
#include "tests/support/model_graph.h"
#include "tests/support/recording_shell.h"

// The dispatcher wired to a model graph, with every reply and event going to
// a recording page shell.
class RpcFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setPageShell(&shell);
    g_closing = false;
    g_rpc = RpcContext{&graph.model, &graph.toolchain, &graph.backend, &updater};
    g_model = &graph.model;
  }
  void TearDown() override {
    g_worker = nullptr;
    g_model = nullptr;
    g_rpc = RpcContext{};
    setPageShell(nullptr);
  }

  // Handles one request and returns its one reply.
  JSON call(const JSON& request) {
    shell.clear();
    handleRpc(request);
    const auto replies = shell.replies();
    EXPECT_EQ(replies.size(), 1u) << request;
    return replies.empty() ? JSON() : replies.back();
  }

  RecordingShell shell;
  ModelGraph graph;
  Updater updater{graph.backend};
};
