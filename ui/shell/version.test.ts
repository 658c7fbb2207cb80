import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { PROGRAM_VERSION } from './version'

it('is the project version CMake builds the program with', () => {
  const cmake = readFileSync(join(__dirname, '..', '..', 'CMakeLists.txt'), 'utf8')
  expect(cmake).toContain(`project(tavelin VERSION ${PROGRAM_VERSION} `)
})
