// The logging library's functions as the trace facility calls them. The library
// offers one of two families: the handle family (rvLog...) or the record family
// (rvlog...); a token library may offer the same functions.
#pragma once

#include <cstdint>

extern "C" {

// The record family's argument: its size in bytes (always 8) and the trace handle.
struct TraceRecord {
    std::int32_t size;
    std::int32_t handle;
};

// Handle family.
typedef int (*RvLogEnterFunctionPrepareEx)(int reserved, const char* moduleName,
                                           const char* functionName, int flags);
typedef int (*RvLogEnterFunctionPrepare)(const char* moduleName, const char* functionName,
                                         int flags);
typedef void (*RvLogEnterFunctionExecute)(int handle);
typedef void (*RvLogLeaveFunctionExecute)(int handle, int result);
typedef void (*RvLogOutputExecute)(int handle, const char* text);
typedef int (*RvLogLevel)(void);

// Record family.
typedef void (*RvlogInitFunction)(TraceRecord* record, const char* moduleName,
                                  const char* functionName, int* resultCell, int flags);
typedef void (*RvlogEnterFunction)(TraceRecord* record);
typedef void (*RvlogLeaveFunction)(TraceRecord* record);
typedef void (*RvlogOutput)(TraceRecord* record, const char* text);
}

// The 15 names looked up, in lookup order. Five of them are looked up but never
// called: rvLogBuffer, rvLogNumber, rvLogStruct, rvLogEnable and rvlogParameter.
struct LogFunctions {
    RvLogEnterFunctionPrepareEx rvLogEnterFunction_PrepareEx = nullptr;
    RvLogEnterFunctionExecute rvLogEnterFunction_Execute = nullptr;
    RvLogLeaveFunctionExecute rvLogLeaveFunction_Execute = nullptr;
    RvLogOutputExecute rvLogOutput_Execute = nullptr;
    void* rvLogBuffer = nullptr;
    void* rvLogNumber = nullptr;
    void* rvLogStruct = nullptr;
    void* rvLogEnable = nullptr;
    RvLogLevel rvLogLevel = nullptr;
    RvLogEnterFunctionPrepare rvLogEnterFunction_Prepare = nullptr;
    RvlogInitFunction rvlogInitFunction = nullptr;
    RvlogEnterFunction rvlogEnterFunction = nullptr;
    RvlogLeaveFunction rvlogLeaveFunction = nullptr;
    RvlogOutput rvlogOutput = nullptr;
    void* rvlogParameter = nullptr;
};

#define PENMARK_LOG_FUNCTIONS(X)    \
    X(rvLogEnterFunction_PrepareEx) \
    X(rvLogEnterFunction_Execute)   \
    X(rvLogLeaveFunction_Execute)   \
    X(rvLogOutput_Execute)          \
    X(rvLogBuffer)                  \
    X(rvLogNumber)                  \
    X(rvLogStruct)                  \
    X(rvLogEnable)                  \
    X(rvLogLevel)                   \
    X(rvLogEnterFunction_Prepare)   \
    X(rvlogInitFunction)            \
    X(rvlogEnterFunction)           \
    X(rvlogLeaveFunction)           \
    X(rvlogOutput)                  \
    X(rvlogParameter)
