/*
 * Defines the shared dispatch context and the globals the header declares.
 */
#include "app/app_context.h"

RpcContext g_rpc;
Worker* g_worker = nullptr;
Model* g_model = nullptr;
std::atomic<bool> g_closing{false};
std::atomic<bool> g_deviceQueued{false};
