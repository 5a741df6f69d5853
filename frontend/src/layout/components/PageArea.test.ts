import { describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import { mount, flushPromises } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import { useWorktabStore } from '@/navigation/worktabStore'
import PageArea from './PageArea.vue'

// A page with state of its own: a counter the user has moved.
const Counter = defineComponent({
  setup() {
    const count = ref(0)
    return () => h('button', { class: 'counter', onClick: () => count.value++ }, String(count.value))
  },
})
const Other = defineComponent({ setup: () => () => h('p', { class: 'other' }, 'other') })

async function setup() {
  const pinia = createPinia()
  setActivePinia(pinia)
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/kept', name: 'Kept', component: Counter, meta: { keepAlive: true } },
      { path: '/plain', name: 'Plain', component: Counter },
      { path: '/other', name: 'Other', component: Other },
    ],
  })
  await router.push('/kept')
  const wrapper = mount(PageArea, { global: { plugins: [pinia, router] } })
  await flushPromises()
  const go = async (path: string) => {
    await router.push(path)
    await flushPromises()
    await nextTick()
  }
  const bump = async () => {
    await wrapper.find('.counter').trigger('click')
    await wrapper.find('.counter').trigger('click')
  }
  return { wrapper, go, bump, tabs: useWorktabStore() }
}

describe('page area cache', () => {
  it('keeps the state of a keepAlive page when the user returns', async () => {
    const { wrapper, go, bump } = await setup()
    await bump()
    await go('/other')
    await go('/kept')
    expect(wrapper.find('.counter').text()).toBe('2')
  })

  it('starts a keepAlive page afresh when its tab was closed in between', async () => {
    const { wrapper, go, bump, tabs } = await setup()
    await bump()
    await go('/other')
    tabs.markTabsToRemove([{ title: 'Kept', path: '/kept', name: 'Kept', keepAlive: true }])
    await nextTick()
    tabs.removeKeepAliveExclude('Kept')
    await go('/kept')
    expect(wrapper.find('.counter').text()).toBe('0')
  })

  it('does not keep pages without keepAlive', async () => {
    const { wrapper, go, bump } = await setup()
    await go('/plain')
    await bump()
    await go('/other')
    await go('/plain')
    expect(wrapper.find('.counter').text()).toBe('0')
  })
})
