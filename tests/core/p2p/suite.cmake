velkin_suite(TSAN UNITY_SKIP call_engine_proxy_test.cpp)
