// The servers of a fault test program start before any test makes its database or its queues.
#include <gtest/gtest.h>

#include "PrivateFirebird.h"
#ifdef FAULTS_PRIVATE_CUPSD
#include "PrivateCupsd.h"
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    faults_test::PrivateFirebird::Process();
#ifdef FAULTS_PRIVATE_CUPSD
    faults_test::PrivateCupsd::Process();
#endif
    return RUN_ALL_TESTS();
}
