velkin_suite(TSAN)
