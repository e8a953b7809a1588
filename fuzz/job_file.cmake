qov_fuzzer(job_file fuzz_job_file.cpp DEPS qov_platform_tasks)
